// PLACEHOLDER written by the lead so the tree links; helper-1 replaces this whole file.
#include "platform/crypt/ClipKeyFetch.h"

namespace clipkeys
{
struct KeyFetch::Private {
};
KeyFetch::KeyFetch(std::vector<Request>, QString, QString, ClipKeyStore &, QObject *parent) : QObject(parent) {}
KeyFetch::~KeyFetch() = default;
void KeyFetch::start() {}
void KeyFetch::cancel() {}
int KeyFetch::total() const { return 0; }
} // namespace clipkeys
