/*
 * Connects the C function table of a VST 2.4 effect to C++ virtual methods. Each entry finds its
 * object through AEffect::object and forwards the call; opcodes go to AudioEffectX::dispatcher
 * first, which passes those it does not handle to AudioEffect::dispatcher. Calls to the host all
 * leave through callHost. Edit notifications go out at once or, while deferral is on, wait in a
 * queue that the processing entries empty before they render a block.
 */
#include "formats/vst2/AudioEffect.h"

#include "os/brString.h"

#include <cstring>

namespace {

// Bounds of the texts we copy into host buffers. The 2.4 limits (8 for
// parameter texts, 24 for program names) are smaller than our own texts and
// than every host examined actually allocates (256 bytes and more); the
// extended parameter limit of 32 that wrappers write, 32 for effect names (the
// smallest buffer one host is known to pass) and 64 for vendor and product
// strings hold all our texts without cutting any.
constexpr int kParamTextBound = kVstExtMaxParamStrLen;
constexpr int kProgramNameBound = 32;  // our names are at most 28 characters
constexpr int kEffectNameBound = kVstMaxEffectNameLen;
constexpr int kVendorBound = kVstMaxVendorStrLen;
constexpr int kProductBound = kVstMaxProductStrLen;

// Scratch size for a virtual that writes a text before it is bounded.
constexpr int kScratch = 256;

// The end kind leaves the switch for the final return, so the function returns a value on every
// path while the switch needs no default.
VstInt32 opcodeFor(EditCallQueue::Kind kind) {
  switch (kind) {
    case EditCallQueue::Kind::begin:
      return audioMasterBeginEdit;
    case EditCallQueue::Kind::value:
      return audioMasterAutomate;
    case EditCallQueue::Kind::end:
      break;
  }
  return audioMasterEndEdit;
}

// Gives null for a null effect or one whose object was cleared at effClose; the entries below then
// do nothing or answer 0.
AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

VstIntPtr dispatchEffect(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  AudioEffect* fx = effectOf(e);
  if (!fx) return 0;
  // Closing goes through the dispatcher first, while the whole object still exists, so that
  // close() reaches the derived class. The AEffect is a member of the object being deleted: object
  // has to be cleared before the delete, and e must not be touched after it. A host call that
  // arrives during destruction then finds no effect.
  if (opcode == effClose) {
    fx->dispatcher(opcode, index, value, ptr, opt);
    e->object = nullptr;
    delete fx;
    return 1;
  }
  return fx->dispatcher(opcode, index, value, ptr, opt);
}

// Distinct from processReplacing on purpose: some hosts only use the
// replacing path when the two entries differ.
void processAccumulating(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  if (AudioEffect* fx = effectOf(e)) {
    // Queued edits go out on the thread that calls for audio, ahead of the block. The other two
    // processing entries keep the same order.
    fx->sendDeferredEditCalls();
    fx->process(inputs, outputs, frames);
  }
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  if (AudioEffect* fx = effectOf(e)) {
    fx->sendDeferredEditCalls();
    fx->processReplacing(inputs, outputs, frames);
  }
}

void processDoubleEntry(AEffect* e, double** inputs, double** outputs, VstInt32 frames) {
  if (AudioEffect* fx = effectOf(e)) {
    fx->sendDeferredEditCalls();
    fx->processDoubleReplacing(inputs, outputs, frames);
  }
}

void setParameterEntry(AEffect* e, VstInt32 index, float value) {
  // A change that comes from the host goes to setParameter, not setParameterAutomated, which would
  // send it back as audioMasterAutomate.
  if (AudioEffect* fx = effectOf(e)) fx->setParameter(index, value);
}

float getParameterEntry(AEffect* e, VstInt32 index) {
  AudioEffect* fx = effectOf(e);
  return fx ? fx->getParameter(index) : 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster),
      deferredEdits(std::make_unique<EditCallQueue>(numParams)),
      numPrograms(numPrograms),
      numParams(numParams) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEffect;
  cEffect.process = processAccumulating;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  // No capability is announced yet; setEditor adds effFlagsHasEditor later, so this reset must
  // stay in the constructor, before any editor registers.
  cEffect.flags = 0;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.processDoubleReplacing = processDoubleEntry;
}

// The derived part of the effect is already gone here, so virtual calls that the editor's
// destructor makes on the effect end at the base versions.
AudioEffect::~AudioEffect() {
  delete editor;
  editor = nullptr;
}

// The effect owns the editor from here on and deletes it in its destructor. Null clears the flag,
// so the host no longer sees an editor.
void AudioEffect::setEditor(AEffEditor* newEditor) {
  editor = newEditor;
  setFlag(effFlagsHasEditor, editor != nullptr);
}

void AudioEffect::copyToHost(char* destination, const char* source, int capacity) {
  brCopyText(destination, source, capacity);
}

// Without a host callback every call answers 0, which callers such as beginEdit and ioChanged
// report as false.
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// The release store pairs with the acquire loads in the edit methods. Switching deferral off does
// not empty the queue: calls already in it go out at the next processing call.
void AudioEffect::deferEditCallsToProcessing(bool state) { editsDeferred.store(state, std::memory_order_release); }

void AudioEffect::sendDeferredEditCalls() {
  deferredEdits->drain(
      [this](const EditCallQueue::Call& call) { callHost(opcodeFor(call.kind), call.index, 0, nullptr, call.value); });
}

// Either way the host sees the same call: kind value with index 3 and value 0.5 arrives as
// audioMasterAutomate with index 3 and opt 0.5, now or when the queue is drained.
void AudioEffect::sendEditCall(EditCallQueue::Kind kind, VstInt32 index, float value) {
  if (editsDeferred.load(std::memory_order_acquire))
    deferredEdits->push({kind, index, value});
  else
    callHost(opcodeFor(kind), index, 0, nullptr, value);
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  // The effect takes the value before the host hears of it, so a host that reads the parameter
  // back from within the callback gets the new one.
  setParameter(index, value);
  sendEditCall(EditCallQueue::Kind::value, index, value);
}

bool AudioEffect::beginEdit(VstInt32 index) {
  // A queued call has no answer from the host yet, so true here means only that the call was
  // passed on for later. The direct path below returns the host's own answer.
  if (editsDeferred.load(std::memory_order_acquire)) {
    sendEditCall(EditCallQueue::Kind::begin, index);
    return true;
  }
  return callHost(audioMasterBeginEdit, index) != 0;
}

bool AudioEffect::endEdit(VstInt32 index) {
  if (editsDeferred.load(std::memory_order_acquire)) {
    sendEditCall(EditCallQueue::Kind::end, index);
    return true;
  }
  return callHost(audioMasterEndEdit, index) != 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char scratch[kScratch];
  // The text virtuals take no buffer size, so they write into scratch and only a bounded copy
  // reaches the host. Zeroing first turns a text that was never written into an empty one, and the
  // last byte is forced to zero so that the copy finds an end. The answer is 0 in either case.
  auto textQuery = [&](auto&& fill, int bound) -> VstIntPtr {
    if (!ptr) return 0;
    memset(scratch, 0, sizeof scratch);
    fill(scratch);
    scratch[kScratch - 1] = 0;
    copyToHost(static_cast<char*>(ptr), scratch, bound);
    return 0;
  };

  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    case effSetProgram:
      if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) {
        // Copy first: the host's text need not be terminated within our bound.
        copyToHost(scratch, static_cast<const char*>(ptr), kScratch);
        setProgramName(scratch);
      }
      return 0;
    case effGetProgramName:
      return textQuery([&](char* t) { getProgramName(t); }, kProgramNameBound);
    case effGetParamLabel:
      return textQuery([&](char* t) { getParameterLabel(index, t); }, kParamTextBound);
    case effGetParamDisplay:
      return textQuery([&](char* t) { getParameterDisplay(index, t); }, kParamTextBound);
    case effGetParamName:
      return textQuery([&](char* t) { getParameterName(index, t); }, kParamTextBound);
    case effSetSampleRate:
      // Written so that NaN fails too, along with zero, negative and infinite rates; the old rate
      // then stays.
      if (opt > 0.0f && opt < 1.0e7f) setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      if (value > 0) setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value)
        resume();
      else
        suspend();
      return 0;
    case effEditGetRect:
      // The host's pointer is cleared first, so it never keeps a stale rectangle when there is no
      // editor or getRect fails.
      if (!ptr) return 0;
      *static_cast<ERect**>(ptr) = nullptr;
      if (editor && editor->getRect(static_cast<ERect**>(ptr))) return 1;
      return 0;
    case effEditOpen:
      if (!editor) return 0;
      if (editor->isOpen()) editor->close();  // a second open without a close
      return editor->open(ptr) ? 1 : 0;
    case effEditClose:
      // The isOpen test makes a repeated close, or one without an open, do nothing.
      if (editor && editor->isOpen()) editor->close();
      return 0;
    case effEditIdle:
      if (editor && editor->isOpen()) editor->idle();
      return 0;
    case effGetChunk:
      if (!ptr) return 0;
      *static_cast<void**>(ptr) = nullptr;
      // A nonzero index asks for the current program alone, zero for the whole bank. The host gets
      // a pointer to the data and the return value is its size in bytes.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      // Null data is refused only when a size comes with it; null with size 0 still reaches
      // setChunk.
      if (!ptr && value != 0) return 0;
      // The size is checked before it is narrowed to 32 bits: on a 64-bit host 0x100000010 would
      // otherwise turn into 16.
      if (value < 0 || value > 0x7fffffff) return 0;
      return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
      return 0;
  }
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  char scratch[kScratch];
  // Unlike textQuery in the base class, the virtual reports whether it has a text. If not, the
  // host's buffer stays untouched and the answer is 0.
  auto textAnswer = [&](auto&& fill, int bound) -> VstIntPtr {
    if (!ptr) return 0;
    memset(scratch, 0, sizeof scratch);
    bool ok = fill(scratch);
    scratch[kScratch - 1] = 0;
    if (ok) copyToHost(static_cast<char*>(ptr), scratch, bound);
    return ok ? 1 : 0;
  };

  switch (opcode) {
    case effProcessEvents:
      return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      if (!ptr) return 0;
      // Copy first: the host's text need not be terminated within our bound.
      copyToHost(scratch, static_cast<const char*>(ptr), kScratch);
      return string2parameter(index, scratch) ? 1 : 0;
    case effGetProgramNameIndexed:
      return textAnswer([&](char* t) { return getProgramNameIndexed(static_cast<VstInt32>(value), index, t); },
                        kProgramNameBound);
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetSpeakerArrangement:
      // This opcode carries two pointers: the input arrangement comes in value as an integer, the
      // output arrangement in ptr.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effGetEffectName:
      return textAnswer([&](char* t) { return getEffectName(t); }, kEffectNameBound);
    case effGetVendorString:
      return textAnswer([&](char* t) { return getVendorString(t); }, kVendorBound);
    case effGetProductString:
      return textAnswer([&](char* t) { return getProductString(t); }, kProductBound);
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      if (!ptr) return 0;
      copyToHost(scratch, static_cast<const char*>(ptr), kScratch);
      return canDo(scratch);
    case effGetTailSize:
      return getGetTailSize();
    case effGetParameterProperties:
      return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
      return getVstVersion();
    case effSetProcessPrecision:
      return 1;
    case effEditKeyDown:
    case effEditKeyUp: {
      // index: the character, value: the virtual key, opt: the modifier bits.
      if (!editor || !editor->isOpen()) return 0;
      // The modifier bits arrive as a float; such small whole numbers convert exactly, so 9.0
      // gives 9, Shift plus Control.
      const VstInt32 key = static_cast<VstInt32>(value), modifiers = static_cast<VstInt32>(opt);
      const bool used =
          opcode == effEditKeyDown ? editor->onKeyDown(index, key, modifiers) : editor->onKeyUp(index, key, modifiers);
      return used ? 1 : 0;
    }
    default:
      // An opcode with a case above never reaches the base class unless that case forwards it.
      // Opening, closing, programs, chunks and the editor window are all handled there.
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

bool AudioEffectX::getHostProductString(char* text) {
  if (!text) return false;
  // The host writes at most 64 characters; our callers pass larger buffers.
  return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}
