// The plug-in's editor window. For now a plain editor of the right size that
// answers the host's editor calls; the controls come with the view toolkit.
#pragma once

#include "platform/vst/AudioEffect.h"

class brEQ;

class brEQeditor : public AEffEditor {
public:
  explicit brEQeditor(brEQ* effect);
  ~brEQeditor() override = default;

  bool getRect(ERect** rect) override;
  bool open(void* parentWindow) override;
  void close() override;

  // Parameter notifications from the effect; may arrive on any thread.
  virtual void setParameter(int index, float value);
  virtual void updateAllControls();

private:
  brEQ* eq;
  ERect rect{0, 0, 445, 720};
};
