#include "transfer/Resume.h"

#include "transfer/DecimalText.h"

namespace skiffline {

Sha256Digest prefixDigest(int fd, std::uint64_t length, const std::u16string& name) {
    FileDigest digest(fd, length, name);
    digest.extend(length);
    return digest.finish();
}

std::uint64_t resumeStart(const std::optional<protocol::Extension>& field, bool askedForOffers,
                          std::uint64_t size, int fd, const std::u16string& name) {
    if (!field || (field->offset == 0 && !field->sha256)) return 0;
    const auto fault = [](std::u16string_view what) {
        return protocol::protocolFailure(u"Protocol failure: the receiver's offer to resume " +
                                         std::u16string(what));
    };
    if (!askedForOffers) throw fault(u"came, and none was asked for");
    if (field->offset == 0 || !field->sha256) throw fault(u"lacks its length or its digest");
    if (field->offset > size) {
        throw fault(u"is beyond the end of the file (" + decimalText(field->offset) + u" of " +
                    decimalText(size) + u" bytes)");
    }
    return prefixDigest(fd, field->offset, name) == *field->sha256 ? field->offset : 0;
}

}  // namespace skiffline
