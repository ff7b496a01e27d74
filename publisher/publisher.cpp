// Publish: plan, then write; nothing thrown gets out.
#include "publisher/publisher.h"

#include <exception>

PublishResult Publish(const PublishRequest& request, PublishProgress* progress) {
    // The file system calls report through error codes; what may still be thrown (no
    // memory, a name that cannot be converted) ends the publish like any other failure.
    // The staging directory is removed on the way out.
    try {
        PlanResult planned = PlanRelease(request);
        if (!planned.error.empty()) return {{}, std::move(planned.error), {}};
        return WriteRelease(planned.plan, progress);
    } catch (const std::exception& exception) {
        return {{}, std::string("unexpected failure: ") + exception.what(), {}};
    }
}
