// The staleness tokens the viewer's deferred steps check before they act.
#include "viewer/Staleness.h"

#include <gtest/gtest.h>

#include <memory>

namespace staleness_test
{

// A token stays current only until its owner hands out a newer one with next() or calls voidAll().
// A token taken with current() before next() goes stale along with the one from next(), and
// current() after voidAll() is current again.
TEST(Staleness, ATokenIsCurrentUntilTheNextOneOrAVoidAll)
{
    Staleness starts;
    const Staleness::Token first = starts.next();
    const Staleness::Token alsoFirst = starts.current();
    EXPECT_TRUE(first.isCurrent());
    EXPECT_TRUE(alsoFirst.isCurrent());

    const Staleness::Token second = starts.next();
    EXPECT_FALSE(first.isCurrent());
    EXPECT_FALSE(alsoFirst.isCurrent());
    EXPECT_TRUE(second.isCurrent());

    starts.voidAll();
    EXPECT_FALSE(second.isCurrent());
    EXPECT_TRUE(starts.current().isCurrent());
}

// Two owners are independent: voiding every token of one leaves the tokens of the other current.
TEST(Staleness, KindsAreVoidedApart)
{
    Staleness players;
    Staleness moves;
    const Staleness::Token player = players.current();
    const Staleness::Token move = moves.current();
    moves.voidAll();
    EXPECT_TRUE(player.isCurrent());
    EXPECT_FALSE(move.isCurrent());
}

// A token that outlives its owner reports stale. A default-constructed token is never current.
TEST(Staleness, TokensGoStaleWithTheirOwnerAndADefaultOneIsNeverCurrent)
{
    auto owner = std::make_unique<Staleness>();
    const Staleness::Token token = owner->current();
    ASSERT_TRUE(token.isCurrent());
    owner.reset();
    EXPECT_FALSE(token.isCurrent());
    EXPECT_FALSE(Staleness::Token().isCurrent());
}

} // namespace staleness_test
