// What every HTTP service offers beyond its own send(): the whole answer,
// for services that only forward or record requests, and no way to abandon one.
#include "common/http/http_service.h"

#include <utility>

namespace common {

HttpService::RequestId HttpService::exchange(HttpRequest request, AnswerCallback callback) {
    send(std::move(request), [callback = std::move(callback)](int status, std::string body) {
        HttpAnswer answer;
        answer.status = status;
        answer.body = std::move(body);
        if (status == 0) answer.failure = HttpFailure::kUnreachable;
        callback(std::move(answer));
    });
    return 0;
}

void HttpService::abandon(RequestId) {}

}  // namespace common
