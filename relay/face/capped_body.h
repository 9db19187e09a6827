// A request body for Beast's parser that keeps its first bytes up to a
// bound and only counts the rest, so a caller over the bound can send its
// whole body and then hear its refusal.
#pragma once

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace relay {

struct CappedBody {
    struct value_type {
        std::string text;
        std::size_t bound = 0;
        std::uint64_t received = 0;  // all that came, kept or not

        bool overBound() const { return received > bound; }
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

        void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            for (const auto piece : boost::beast::buffers_range_ref(buffers)) {
                const std::size_t room = body_.bound - std::min(body_.bound, body_.text.size());
                body_.text.append(static_cast<const char*>(piece.data()), std::min(room, piece.size()));
                taken += piece.size();
            }
            body_.received += taken;
            return taken;
        }

        void finish(boost::beast::error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

}  // namespace relay
