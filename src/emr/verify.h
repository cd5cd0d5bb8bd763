#pragma once
// After the fill: the boxes to check on a screenshot (their samples), the
// screenshot verdicts, and one review row per section from everything the run
// learned (targets, fill outcomes, read-back, verdicts), with the texts the
// card's Copy buttons offer.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "emr/plan.h"
#include "emr/records.h"

namespace mivo::emr {

// What reading a filled box back found, by the group's first section key.
struct ReadBack {
  enum class Kind : uint8_t { All, Part, OtherBox, Missing };
  Kind kind = Kind::Missing;
  std::string other_box;  // OtherBox: the name of the box that holds the text
};
using ReadBackMap = std::map<std::string, ReadBack>;

enum class Verdict : uint8_t { Landed, PartlyVisible, CutOff, NotSeen };
using VerdictMap = std::map<std::string, Verdict>;
Verdict verdict_of(const VerifyItem& item);
// A later item with the same key replaces an earlier one.
VerdictMap verdict_map(const std::vector<VerifyItem>& items);

// (keys, failure text or none when pasted), one per group.
struct FillOutcome {
  std::vector<std::string> keys;
  std::optional<std::string> failure;
};

// The end sample of a text of more than 60 characters, starting at a word.
std::string ending_sample(std::u32string_view chars);
std::vector<platform::Json> verify_checks_json(const std::vector<FillGroup>& groups);

// The row detail of a target that was not filled.
std::string target_failure_text(const std::optional<std::string>& reason);

struct MergedRows {
  std::vector<EmrRow> rows;
  std::map<std::string, std::string> copy_texts;
};
MergedRows merge_verify_results(const std::vector<SendSection>& sections, const std::vector<Target>& targets,
                                const std::vector<FillGroup>& groups, const std::vector<FillOutcome>& outcomes,
                                const ReadBackMap& read_back, const VerdictMap& verdicts, bool strip,
                                uint32_t image_width, uint32_t image_height);
size_t count_verified_rows(const std::vector<EmrRow>& rows);
// "Note placed in the chart" or "{} of {} sections placed".
std::string summary_title(size_t verified, size_t rows);

}  // namespace mivo::emr
