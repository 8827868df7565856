// The container of the cars' encrypted camera files, read as any file on a drive may hold it: the
// header check never reads past the file, an accepted header's pages lie in the file, and reading
// the plain bytes under any key stays within them.

#include "FuzzTarget.h"

#include "platform/ByteSource.h"
#include "platform/crypt/CameraFile.h"
#include "platform/crypt/ClipKeyStore.h"
#include "platform/crypt/EncryptedClip.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryByteSource file({data, size});
    static ClipKeyStore keys(QStringLiteral("/nonexistent/vantorel-fuzz/clip-keys.json"));
    const CameraFile::Look look = CameraFile::look(file, keys);
    fuzz::check(look.state != CameraFile::State::unlocked, "no key is held");
    fuzz::check(look.state != CameraFile::State::broken || !look.problem.isEmpty(), "a broken file says why");
    if (!look.header)
        return 0;
    fuzz::check(look.header->minimumFileSize() <= size, "an accepted header's pages lie in the file");
    fuzz::check(encryptedclip::isValidVin(look.header->key.vin), "an accepted VIN is one");

    // Any key: the reads give noise, but stay within the plain size and never fail inside it.
    ClipFileKey key{};
    std::copy_n(data, std::min(size, key.size()), key.begin());
    DecryptingByteSource plain(file, *look.header, key);
    const uint64_t plainSize = plain.size();
    std::vector<uint8_t> out(std::min<uint64_t>(plainSize, 3 * encryptedclip::kPageSize + 5));
    fuzz::check(plain.readAt(0, out), "the start reads");
    if (plainSize > 7) {
        std::vector<uint8_t> tail(7);
        fuzz::check(plain.readAt(plainSize - 7, tail), "the end reads");
    }
    std::vector<uint8_t> beyond(1);
    fuzz::check(!plain.readAt(plainSize, beyond), "nothing reads past the plain size");
    plain.keyOpensFile();
    return 0;
}
