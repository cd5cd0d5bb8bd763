#pragma once
// assist::AssistState: the EMR Assist record (flags, card status, values per flow,
// pending page replies). The assist module fills it in; setup_app registers it last.

namespace mivo::assist {

struct AssistState {};

}  // namespace mivo::assist
