// A keys file the user imports (or one another program left in the key store): entries are read
// one by one, a bad one left out alone, and what is read writes back to the same keys.

#include "FuzzTarget.h"

#include "platform/crypt/ClipKeyStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int skipped = 0;
    std::vector<QByteArray> unreadable;
    QString error;
    const auto entries = ClipKeyStore::decode(fuzz::bytes(data, size), &error, &skipped, &unreadable);
    if (!entries) {
        fuzz::check(!error.isEmpty(), "a refused file says why");
        return 0;
    }
    fuzz::check(int(unreadable.size()) == skipped, "every entry left out is kept");
    // What was read writes back to the same keys, and entries left out stay left out.
    int again = 0;
    const auto reread = ClipKeyStore::decode(ClipKeyStore::encode(*entries, unreadable), nullptr, &again);
    fuzz::check(reread && reread->size() == entries->size(), "the keys read write back");
    fuzz::check(again == skipped, "the entries left out are written back as they were");
    return 0;
}
