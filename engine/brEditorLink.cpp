/*
 * Carries the user's changes from the editor to the engine and then to the host, and turns them
 * into named undo steps. A step is the difference between two snapshots of the parameters:
 * `before`, taken when the first gesture opens or just ahead of a lone change, and `now`, taken
 * when the step is recorded. While a gesture is open, other changes record nothing themselves and
 * become part of its step. Undo writes to the engine and host directly, so it adds no step of its
 * own.
 */
#include "engine/brEditorLink.h"

#include <cstdio>
#include <cstring>

#include "engine/brPlugParam.h"

namespace {

bool isIndex(int32_t index) { return index >= 0 && index < kNumParams; }

// Compares bytes, so both the normalised and the plain value must match exactly.
bool sameValue(const brUndoHistory::Value& a, const brUndoHistory::Value& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

void brEditorLink::takeSnapshot(brUndoHistory::Snapshot& into) {
  for (int32_t i = 0; i < kNumParams; ++i) into[i] = {engine.getParameter(i), engine.getParameterPlain(i)};
}

bool brEditorLink::beginEdit(int32_t index) {
  // The bit keeps a repeated begin for one parameter from being counted twice. Overlapping
  // gestures share one step: begin 20, begin 21, end 20, end 21 takes one snapshot at the start
  // and records once at the end.
  if (isIndex(index) && !open[static_cast<size_t>(index)]) {
    if (openCount == 0) takeSnapshot(before);
    open.set(static_cast<size_t>(index));
    ++openCount;
  }
  return host.beginGesture(index);
}

bool brEditorLink::endEdit(int32_t index) {
  const bool ended = host.endGesture(index);
  if (isIndex(index) && open[static_cast<size_t>(index)]) {
    open.reset(static_cast<size_t>(index));
    if (--openCount == 0) recordStep();
  }
  return ended;
}

void brEditorLink::setParameterAutomated(int32_t index, float value) {
  // A value set outside a gesture is a step of its own.
  const bool alone = openCount == 0;
  // Has to precede the engine call, or the step would show no difference.
  if (alone) takeSnapshot(before);
  engine.setParameter(index, value);
  host.valueChanged(index, value);
  if (alone) recordStep();
}

void brEditorLink::setParameterPlainAutomated(int32_t index, float plain) {
  setParameterAutomated(index, engine.normalizedForHost(index, plain));
}

void brEditorLink::deleteBand(int band) {
  const bool alone = openCount == 0;
  if (alone) takeSnapshot(before);
  int32_t changed[kMaxDeleteBandChanges];
  // Both are read before the deletion, which changes the count. With bands 0 to 5 in use, deleting
  // 2 while listening to 5 moves the listening to 2, where the last band has gone.
  const int last = engine.getLiveFilterCount() - 1;
  const int listened = engine.getListenBand();
  const int n = engine.deleteBand(band, changed);
  if (n > 0 && listened == band) engine.setListenBand(-1);
  if (n > 0 && listened == last && last != band) engine.setListenBand(band);
  // Three passes keep all the gestures open together while the values are sent, so that the host
  // can group them.
  for (int i = 0; i < n; ++i) host.beginGesture(changed[i]);
  for (int i = 0; i < n; ++i) host.valueChanged(changed[i], engine.getParameter(changed[i]));
  for (int i = 0; i < n; ++i) host.endGesture(changed[i]);
  if (alone) {
    char name[brUndoHistory::kNameCapacity];
    std::snprintf(name, sizeof name, "delete F%d", band);
    // Named here because nameStep would see only a lower count and call it "remove filters".
    recordStep(name);
  }
}

// The engine already holds the new values, so they are read back from it; a count of 0 sends
// nothing.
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
  const bool alone = openCount == 0;
  const int32_t was = engine.getProgram();
  if (alone) takeSnapshot(before);
  engine.setProgram(program);
  host.programChosen(program);
  if (alone) {
    char text[kProgramNameCapacity] = {};
    // The engine is asked for its program again because it ignores a number out of range, so
    // `program` may not be the one in use.
    engine.getProgramNameIndexed(0, engine.getProgram(), text);
    char name[brUndoHistory::kNameCapacity];
    if (text[0])
      std::snprintf(name, sizeof name, "program '%.30s'", text);
    else
      std::snprintf(name, sizeof name, "program %d", static_cast<int>(engine.getProgram()) + 1);
    recordStep(name, was);
  }
}

void brEditorLink::recordStep(const char* name, int32_t programBefore) {
  takeSnapshot(now);
  char named[brUndoHistory::kNameCapacity];
  if (!name) {
    nameStep(now, named, sizeof named);
    name = named;
  }
  // -1 on both sides marks a step that did not change the program.
  const int32_t programAfter = programBefore >= 0 ? engine.getProgram() : -1;
  history.record(before, now, name, joinNext, programBefore, programAfter);
  // A join request holds for one recorded step only.
  joinNext = false;
}

void brEditorLink::nameStep(const brUndoHistory::Snapshot& after, char* name, size_t capacity) {
  int changed = 0, band = -1, kinds = 0;
  int32_t only = -1;
  bool oneBand = true;
  for (int32_t i = 0; i < kNumParams; ++i) {
    if (!brUndoHistory::keeps(i) || sameValue(before[i], after[i])) continue;
    ++changed;
    only = i;
    // Band parameters follow the globals in blocks of kParamsPerBand: index kNumGlobalParams + 2 *
    // kParamsPerBand + 1 is band 2, kind 1. Globals get -1, which also rules out a one-band name.
    const int b = i < kNumGlobalParams ? -1 : (i - kNumGlobalParams) / kParamsPerBand;
    if (changed == 1) band = b;
    if (b < 0 || b != band) oneBand = false;
    if (b >= 0) kinds |= 1 << ((i - kNumGlobalParams) % kParamsPerBand);
  }
  if (changed == 0) {
    std::snprintf(name, capacity, "change");
    return;
  }
  // Tested before the band names, since adding or removing a filter can change band parameters
  // too. A count going from 4 to 5 gives "add F4", as bands are numbered from 0.
  if (!sameValue(before[kParamFilterCount], after[kParamFilterCount])) {
    const int was = static_cast<int>(before[kParamFilterCount].plain);
    const int is = static_cast<int>(after[kParamFilterCount].plain);
    if (is > was)
      std::snprintf(name, capacity, "add F%d", is - 1);
    else if (is <= 1)
      std::snprintf(name, capacity, "remove all filters");
    else
      std::snprintf(name, capacity, "remove filters");
    return;
  }
  if (oneBand) {
    const char* what = "edit F%d";
    // True for frequency, gain or both, and nothing else. The type test further down accepts other
    // kinds beside it, while the remaining ones need their kind alone.
    if ((kinds & ~((1 << kBandFrequency) | (1 << kBandGain))) == 0)
      what = band == 0 ? "master gain" : "move F%d";
    else if (kinds == 1 << kBandQ)
      what = "Q of F%d";
    else if (kinds == 1 << kBandBandwidth)
      what = "bandwidth of F%d";
    else if ((kinds & (1 << kBandType)) != 0)
      what = "type of F%d";
    else if (kinds == 1 << kBandBypass)
      what = "bypass F%d";
    else if (kinds == 1 << kBandStack)
      what = "stacking of F%d";
    // "master gain" has no conversion; printf functions ignore the surplus argument.
    std::snprintf(name, capacity, what, band);
    return;
  }
  // A single band parameter was named above, so `only` is a global one here.
  if (changed == 1) {
    char text[kParamTextCapacity] = {};
    engine.getParameterName(only, text);
    std::snprintf(name, capacity, "%s", text);
    return;
  }
  std::snprintf(name, capacity, "change");
}

std::string brEditorLink::undoStepName(bool redo) {
  takeSnapshot(now);
  const char* name = history.nextName(redo, now, engine.getProgram());
  return name ? name : "";
}

bool brEditorLink::undoStep(bool redo) {
  // Never in the middle of a gesture: it would end up in the gesture.
  if (openCount > 0) return false;
  takeSnapshot(now);
  const brUndoHistory::Change* changes = nullptr;
  int n = 0;
  int32_t program = -1;
  if (!history.take(redo, now, engine.getProgram(), &changes, &n, &program)) return false;
  // A program step changes the program back first, as choosing it does; the
  // gesture then carries only what the program's record did not restore.
  std::bitset<kNumParams> needed;
  needed.set();
  // The program is loaded before the values, because loading it afterwards would overwrite them.
  // Changes whose value then already matches are dropped from the gesture.
  if (program >= 0 && program != engine.getProgram()) {
    engine.setProgram(program);
    host.programChosen(program);
    for (int k = 0; k < n; ++k) {
      const brUndoHistory::Value is{engine.getParameter(changes[k].index), engine.getParameterPlain(changes[k].index)};
      if (sameValue(is, changes[k].after)) needed.reset(static_cast<size_t>(changes[k].index));
    }
  }
  auto isNeeded = [&](const brUndoHistory::Change& c) { return needed[static_cast<size_t>(c.index)]; };
  for (int k = 0; k < n; ++k)
    if (isNeeded(changes[k])) host.beginGesture(changes[k].index);
  for (int k = 0; k < n; ++k) {
    const brUndoHistory::Change& c = changes[k];
    if (!isNeeded(c)) continue;
    engine.setParameter(c.index, c.after.normalised);
    // A value that was set as a plain value is restored as one.
    const float plain = engine.getParameterPlain(c.index);
    // The normalised value may not map back to the same plain bits; in that case the plain value
    // is set as well.
    if (std::memcmp(&plain, &c.after.plain, sizeof plain) != 0) engine.setParameterPlain(c.index, c.after.plain);
    // Sends what the engine holds after both writes, which can differ from the stored normalised
    // value.
    host.valueChanged(c.index, engine.getParameter(c.index));
  }
  for (int k = 0; k < n; ++k)
    if (isNeeded(changes[k])) host.endGesture(changes[k].index);
  return true;
}
