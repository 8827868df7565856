#pragma once

#include "platform/Json.h"

#include <QStringList>

#include <optional>
#include <string>

// Three-way merge of JSON documents that two programs changed from one they both read: `base`
// the document as this program last read or wrote it, `mine` what it means to write, `theirs`
// what another program wrote meanwhile (nullptr: absent). Pure function.
//
// A value one side changed takes that side's; a value both changed alike takes it. Where both
// changed a value differently: objects merge per key; arrays whose every element is an object
// with a string "id" merge per element (theirs' order, elements only mine added placed after the
// element they follow in mine, an element one side removed goes unless the other changed it);
// arrays of strings merge as sets. Anything else keeps theirs and its path is added to
// `conflicts` ("note", "audioMix.voiceSegments[ID].volume").
namespace jsonmerge
{
std::optional<Json> merge(const Json *base, const Json *mine, const Json *theirs, QStringList &conflicts,
                          const std::string &path = {});
} // namespace jsonmerge
