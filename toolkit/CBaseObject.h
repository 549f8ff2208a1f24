// The root of the toolkit's objects: anything a timer or a view can notify.
#pragma once

#include "toolkit/guiTypes.h"

class CBaseObject {
 public:
  virtual ~CBaseObject() = default;
  // A message from `sender` (a timer sends CVSTGUITimer::kMsgTimer).
  virtual CMessageResult notify(CBaseObject* /*sender*/, const char* /*message*/) { return kMessageUnknown; }
};
