#include "ui/common/MenuNode.h"

// A separator never matches, even when its id does. Each node is tested before its children, and
// the children in order.
const MenuNode *MenuNode::find(const QString &nodeId) const
{
    if (id == nodeId && kind != Kind::separator)
        return this;
    for (const MenuNode &c : children)
        if (const MenuNode *n = c.find(nodeId))
            return n;
    return nullptr;
}
