#include "engine/brEditorLink.h"

#include "engine/brPlugParam.h"

void brEditorLink::setParameterAutomated(int32_t index, float value) {
  engine.setParameter(index, value);
  host.valueChanged(index, value);
}

void brEditorLink::setParameterPlainAutomated(int32_t index, float plain) {
  setParameterAutomated(index, engine.normalizedForHost(index, plain));
}

void brEditorLink::deleteBand(int band) {
  int32_t changed[kMaxDeleteBandChanges];
  const int last = engine.getLiveFilterCount() - 1;
  const int listened = engine.getListenBand();
  const int n = engine.deleteBand(band, changed);
  if (n > 0 && listened == band) engine.setListenBand(-1);
  if (n > 0 && listened == last && last != band) engine.setListenBand(band);
  for (int i = 0; i < n; ++i) host.beginGesture(changed[i]);
  for (int i = 0; i < n; ++i) host.valueChanged(changed[i], engine.getParameter(changed[i]));
  for (int i = 0; i < n; ++i) host.endGesture(changed[i]);
}

void brEditorLink::tellHost(const int32_t* changed, int count) {
  for (int i = 0; i < count; ++i) host.beginGesture(changed[i]);
  for (int i = 0; i < count; ++i) host.valueChanged(changed[i], engine.getParameter(changed[i]));
  for (int i = 0; i < count; ++i) host.endGesture(changed[i]);
}

void brEditorLink::switchCompareSide() {
  int32_t changed[kNumParams];
  tellHost(changed, engine.switchCompareSide(changed));
}

void brEditorLink::copyCompareSide(int from) {
  int32_t changed[kNumParams];
  tellHost(changed, engine.copyCompareSide(from, changed));
}

void brEditorLink::setProgram(int32_t program) {
  engine.setProgram(program);
  host.programChosen(program);
}
