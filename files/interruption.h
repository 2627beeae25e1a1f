// A way for the user to stop a run: asked between entries and between the
// pieces of a large file.
#pragma once

namespace olvex {

class Interruption {
 public:
  virtual ~Interruption() = default;
  // True once the run is to stop.
  virtual bool Requested() = 0;
};

}  // namespace olvex
