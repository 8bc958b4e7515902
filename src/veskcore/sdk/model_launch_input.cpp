/*
 * Implements the analysis input records and the CWL input that is either a JSON variant or a
 * structured variant. Encoding forwards to the variant in use. Decoding tries the text against
 * both variants and accepts it only when exactly one matches, leaving that one set and the other
 * empty. When decoding fails, both slots end up empty.
 */
#include "sdk/model_launch_input.h"

namespace veskv2::sdk {

VESK_DEFINE_RECORD(CwlAnalysisJsonInput)
VESK_DEFINE_RECORD(CwlAnalysisStructuredInput)
VESK_DEFINE_RECORD(NextflowAnalysisInput)
VESK_DEFINE_RECORD(InputFormData)
VESK_DEFINE_RECORD(InputFormFieldValues)
VESK_DEFINE_RECORD(InputFormGroupFieldValues)
VESK_DEFINE_RECORD(InputFormGroup)
VESK_DEFINE_RECORD(CwlJsonAnalysisInput)
VESK_DEFINE_RECORD(NextflowJsonAnalysisInput)

namespace {

// One step of matching a text against a variant: decode it into the slot;
// the slot is kept, and counts as a match, unless decoding fails or the
// decoded variant writes back as "{}".
template <class V>
bool matchVariant(std::shared_ptr<V>& slot, bool isNull, std::string_view text) {
  // A null text matches without any decoding and leaves the slot empty.
  if (isNull) {
    slot.reset();
    return true;  // an empty slot writes back as null, not "{}"
  }
  // A filled slot is decoded in place, so copies that share the object see the new values as well.
  auto v = slot ? slot : std::make_shared<V>();
  if (v->UnmarshalJSON(text)) {
    slot.reset();
    return false;
  }
  // Writing the variant back shows whether decoding picked up anything: a text that decodes
  // without error but comes back as "{}" does not count.
  auto back = v->MarshalJSON();
  if (back.ok() && *back == "{}") {
    slot.reset();
    return false;
  }
  slot = std::move(v);
  return true;
}

}  // namespace

const detail::RecordDesc& CwlAnalysisInput::Describe() {
  using detail::FieldDesc;
  using detail::Presence;
  // Built on the first call and reused afterwards. The types are fully qualified because the
  // members have the same names and hide them inside the class. Each accessor returns the address
  // of the shared pointer itself, not of the variant, and its cast requires the model passed in to
  // be a CwlAnalysisInput.
  static const detail::RecordDesc desc(
      "CwlAnalysisInput",
      {FieldDesc{"CwlAnalysisJsonInput", Presence::Optional, &detail::TypeOf<::veskv2::sdk::CwlAnalysisJsonInput>,
                 detail::SlotOf<std::shared_ptr<::veskv2::sdk::CwlAnalysisJsonInput>>(),
                 [](Model& m) -> void* { return &static_cast<CwlAnalysisInput&>(m).CwlAnalysisJsonInput; }},
       FieldDesc{"CwlAnalysisStructuredInput", Presence::Optional,
                 &detail::TypeOf<::veskv2::sdk::CwlAnalysisStructuredInput>,
                 detail::SlotOf<std::shared_ptr<::veskv2::sdk::CwlAnalysisStructuredInput>>(),
                 [](Model& m) -> void* { return &static_cast<CwlAnalysisInput&>(m).CwlAnalysisStructuredInput; }}});
  return desc;
}

const Model* CwlAnalysisInput::GetActualInstance() const {
  // The order matters when both slots are filled: the JSON variant wins.
  if (CwlAnalysisJsonInput) return CwlAnalysisJsonInput.get();
  if (CwlAnalysisStructuredInput) return CwlAnalysisStructuredInput.get();
  return nullptr;
}

support::Result<std::string> CwlAnalysisInput::MarshalJSON() const {
  if (const Model* v = GetActualInstance()) return v->MarshalJSON();
  // With no variant set the result is a successful empty string, which writeJson turns into an
  // error.
  return std::string();
}

support::Err CwlAnalysisInput::writeJson(support::json::Writer& w) const {
  auto text = MarshalJSON();
  if (!text) return text.error();
  // Raw text goes into the surrounding document as it is, so an empty one would leave a field
  // without a value.
  if (text->empty()) {
    return support::Error("json: error calling MarshalJSON for type CwlAnalysisInput: unexpected end of JSON input");
  }
  w.Raw(*text);
  return std::nullopt;
}

support::Err CwlAnalysisInput::UnmarshalJSON(std::string_view text) {
  // The result is optional: it holds a bool when the text could be judged, and nothing otherwise,
  // in which case no variant is tried.
  auto isNull = detail::ParseIsNull(text);
  int matches = 0;
  if (isNull) {
    matches += matchVariant(CwlAnalysisJsonInput, *isNull, text) ? 1 : 0;
    matches += matchVariant(CwlAnalysisStructuredInput, *isNull, text) ? 1 : 0;
  } else {
    CwlAnalysisJsonInput.reset();
    CwlAnalysisStructuredInput.reset();
  }
  // One match means the other slot was already reset by matchVariant. Text that fits just the
  // structured variant counts 0 + 1 = 1, while null counts 1 + 1 = 2 and ends in the last error.
  if (matches == 1) return std::nullopt;
  if (matches == 0) return support::Error("Data failed to match schemas in oneOf(CwlAnalysisInput)");
  // Both slots were filled or matched as null, so they are cleared to keep an ambiguous input from
  // leaving a variant behind.
  CwlAnalysisJsonInput.reset();
  CwlAnalysisStructuredInput.reset();
  return support::Error("Data matches more than one schema in oneOf(CwlAnalysisInput)");
}

CwlAnalysisJsonInput NewCwlAnalysisJsonInput(std::string objectType, std::string inputJson) {
  CwlAnalysisJsonInput v;
  v.SetObjectType(std::move(objectType));
  v.SetInputJson(std::move(inputJson));
  return v;
}

CwlAnalysisStructuredInput NewCwlAnalysisStructuredInput(std::string objectType, List<AnalysisDataInput> inputs) {
  CwlAnalysisStructuredInput v;
  v.SetObjectType(std::move(objectType));
  v.SetInputs(std::move(inputs));
  return v;
}

}  // namespace veskv2::sdk
