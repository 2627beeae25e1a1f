// The access list of a new NAME.rw on Windows.
#pragma once

namespace olvex {

// Gives the new file `rw` the explicit entries of `source`'s access list and
// lets it inherit from its folder as a new file does, when nothing that the
// folder passes on grants anyone more than `source` grants them; otherwise
// a protected copy of `source`'s whole list. Either way the new file is
// never more open than the file it was made from. The system's error, or 0.
unsigned long GiveRwAccessList(void* source, void* rw);

}  // namespace olvex
