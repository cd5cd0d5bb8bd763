#pragma once
// emr::EmrState: the Send to EMR record (busy flag, pending page replies, the
// review card). The emr module fills it in; setup_app registers it fifth.

namespace mivo::emr {

struct EmrState {};

}  // namespace mivo::emr
