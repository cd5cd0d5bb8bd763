#pragma once
// visit::VisitState: the current visit, its flags and the running call-audio
// capture. The visit module fills it in; setup_app registers it third.

namespace mivo::visit {

struct VisitState {};

}  // namespace mivo::visit
