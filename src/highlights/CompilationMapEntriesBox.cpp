#include "highlights/CompilationMapEntriesBox.h"

CompilationMapEntriesBox::CompilationMapEntriesBox(std::vector<CompilationMapEntry> entries)
    : entries_(std::move(entries))
{
}

void CompilationMapEntriesBox::append(CompilationMapEntry entry)
{
    QMutexLocker locked(&lock_);
    entries_.push_back(std::move(entry));
}

void CompilationMapEntriesBox::setClipAddress(std::optional<QString> address)
{
    QMutexLocker locked(&lock_);
    clipAddress_ = std::move(address);
}

std::vector<CompilationMapEntry> CompilationMapEntriesBox::entries() const
{
    QMutexLocker locked(&lock_);
    return entries_;
}

std::optional<QString> CompilationMapEntriesBox::clipAddress() const
{
    QMutexLocker locked(&lock_);
    return clipAddress_;
}
