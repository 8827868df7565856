/*
 * Three-way merges JSON trees recursively. merge takes one side when only the other is unchanged
 * from base. Otherwise it dispatches by shape to a per-key object merge, a per-id list merge or a
 * string set merge. Any other clash is recorded by its path while theirs is kept. Null members
 * count as absent, so removing a key and setting it to null look alike. mergeObjects and
 * mergeIdLists call back into merge for each child, extending the path with ".key" or "[id]", and
 * all levels append to the one conflicts list.
 */
#include "platform/JsonMerge.h"

#include <algorithm>

namespace jsonmerge
{

namespace
{

// Absent equals only absent; two present values compare deeply.
bool same(const Json *a, const Json *b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

// A member read as the records read it: null is absent.
const Json *member(const Json *object, const std::string &key)
{
    if (!object || !object->is_object())
        return nullptr;
    const auto it = object->find(key);
    return it == object->end() || it->is_null() ? nullptr : &*it;
}

bool isIdList(const Json *value)
{
    return value && value->is_array() && std::all_of(value->begin(), value->end(), [](const Json &e) {
               return e.is_object() && e.contains("id") && e["id"].is_string();
           });
}

bool isStringList(const Json *value)
{
    return value && value->is_array() &&
           std::all_of(value->begin(), value->end(), [](const Json &e) { return e.is_string(); });
}

const Json *byId(const Json *list, const std::string &id)
{
    if (!list)
        return nullptr;
    for (const Json &e : *list)
        if (e["id"].get<std::string>() == id)
            return &e;
    return nullptr;
}

Json mergeObjects(const Json *b, const Json &m, const Json &t, QStringList &conflicts,
                  const std::string &path)
{
    Json out = Json::object();
    // The output's key set is the union of all three sides; a key whose merge gives nullopt, a
    // deletion that stands, is left out.
    for (const Json *side : {&t, &m, b})
        if (side)
            for (auto it = side->begin(); it != side->end(); ++it) {
                const std::string &key = it.key();
                if (out.contains(key))
                    continue;
                const std::string sub = path.empty() ? key : path + "." + key;
                if (auto v = merge(member(b, key), member(&m, key), member(&t, key), conflicts, sub))
                    out[key] = std::move(*v);
            }
    return out;
}

Json mergeIdLists(const Json *b, const Json &m, const Json &t, QStringList &conflicts,
                  const std::string &path)
{
    Json out = Json::array();
    // Theirs' elements come first, in theirs' order; an id missing from base is kept as theirs has
    // it, even when mine added the same id.
    for (const Json &te : t) {
        const std::string id = te["id"].get<std::string>();
        const Json *be = byId(b, id);
        if (!be) {
            out.push_back(te); // theirs added it
            continue;
        }
        // byId(&m, id) is null when mine removed the element; merge then drops it if theirs left
        // it alone, or else keeps theirs and records the path.
        if (auto v = merge(be, byId(&m, id), &te, conflicts, path + "[" + id + "]"))
            out.push_back(std::move(*v));
    }
    // Then mine's elements that theirs lacks: either theirs removed them or mine added them.
    for (size_t i = 0; i < m.size(); ++i) {
        const Json &me = m[i];
        const std::string id = me["id"].get<std::string>();
        if (byId(&t, id))
            continue;
        if (const Json *be = byId(b, id)) {
            // Theirs removed it: gone, unless mine changed it (then theirs stands, told).
            if (!(*be == me))
                conflicts.push_back(QString::fromStdString(path + "[" + id + "]"));
            continue;
        }
        // Walk mine backwards to the nearest earlier element already in out and insert right after
        // it, or at the front if none. E.g. base [a,b], mine [a,x,b], theirs [b,a]: out is [b,a],
        // a sits at index 1, so x goes to index 2, giving [b,a,x].
        size_t at = 0;
        for (size_t j = i; j-- > 0;) {
            const std::string before = m[j]["id"].get<std::string>();
            const auto it = std::find_if(out.begin(), out.end(),
                                         [&](const Json &e) { return e["id"].get<std::string>() == before; });
            if (it != out.end()) {
                at = size_t(it - out.begin()) + 1;
                break;
            }
        }
        out.insert(out.begin() + std::ptrdiff_t(at), me);
    }
    return out;
}

Json mergeSets(const Json *b, const Json &m, const Json &t)
{
    // Linear search per lookup; elements compare by value.
    auto has = [](const Json *list, const Json &e) {
        return list && std::find(list->begin(), list->end(), e) != list->end();
    };
    Json out = Json::array();
    // Mine's removal wins: base [a,b], mine [a], theirs [a,b,c] gives [a,c], since b is in base
    // but no longer in mine.
    for (const Json &e : t)
        if (has(&m, e) || !has(b, e)) // kept by mine, or added by theirs
            out.push_back(e);
    // Checking out keeps an element that both sides added from appearing twice.
    for (const Json &e : m)
        if (!has(b, e) && !has(&out, e)) // added by mine
            out.push_back(e);
    return out;
}

} // namespace

std::optional<Json> merge(const Json *b, const Json *m, const Json *t, QStringList &conflicts,
                          const std::string &path)
{
    auto value = [](const Json *v) { return v ? std::optional<Json>(*v) : std::nullopt; };
    // Mine unchanged: theirs wins, including theirs' deletion, which gives nullopt.
    if (same(m, b))
        return value(t);
    // Theirs unchanged, or both made the same change: take mine.
    if (same(t, b) || same(m, t))
        return value(m);
    // The shape checks allow a missing base, as when both sides added a key with different values.
    if (m && t && m->is_object() && t->is_object() && (!b || b->is_object()))
        return mergeObjects(b, *m, *t, conflicts, path);
    if (isIdList(m) && isIdList(t) && (!b || isIdList(b)))
        return mergeIdLists(b, *m, *t, conflicts, path);
    if (isStringList(m) && isStringList(t) && (!b || isStringList(b)))
        return mergeSets(b, *m, *t);
    // Scalars, or shapes that differ between the sides, end here.
    conflicts.push_back(QString::fromStdString(path));
    return value(t);
}

} // namespace jsonmerge
