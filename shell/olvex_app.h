// The application: shows the main window and ends when it closes.
#pragma once

#include "platform/win32/application.h"

namespace olvex {

class COlvexApp : public win32::Application {
 public:
  COlvexApp();
  ~COlvexApp() override;
  const win32::MessageMap& GetMessageMap() const override;
  BOOL InitInstance() override;
};

extern COlvexApp theApp;

}  // namespace olvex
