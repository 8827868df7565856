/*
 * Checks the help table's content and its search filter. The table has nine topics and seventy
 * features in a fixed order. The search matches feature titles and texts regardless of case, never
 * topic titles. A topic is kept only with its matching features, and a topic with no match is left
 * out. Through setSearchText, the view's own field drives the clear button and the sections shown.
 */
#include "app/HelpView.h"

namespace help_view_test
{

namespace
{
// Topic titles in table order, so the tests compare order as well as content.
QStringList titles(const QList<HelpTopic> &topics)
{
    QStringList out;
    for (const HelpTopic &t : topics)
        out << t.title;
    return out;
}
// The title (the first of each feature pair) of each feature; the second of the pair is its text,
// read where the update text is checked.
QStringList features(const HelpTopic &t)
{
    QStringList out;
    for (const auto &f : t.features)
        out << f.first;
    return out;
}
} // namespace

TEST(HelpView, TableHasNineTopicsAndSeventyFeatures)
{
    const auto &table = HelpView::sections();
    EXPECT_EQ(titles(table), QStringList({"Library & Import", "Viewer & Playback", "Keyboard Shortcuts",
                                          "Editing & Timeline", "Telemetry Overlays", "Export", "Highlights",
                                          "Clip Management", "App"}));
    int count = 0;
    for (const HelpTopic &t : table)
        count += int(t.features.size());
    EXPECT_EQ(count, 70);
    EXPECT_EQ(HelpView::filteredSections(table, "").size(), 9);
}

TEST(HelpView, SearchCases)
{
    const auto &table = HelpView::sections();
    // Topic titles are never searched.
    auto r = HelpView::filteredSections(table, "keyboard");
    // "keyboard" keeps only the Viewer & Playback feature titled "Keyboard shortcuts". The topic
    // named Keyboard Shortcuts is dropped, which shows that topic titles are not matched.
    ASSERT_EQ(titles(r), QStringList({"Viewer & Playback"}));
    EXPECT_EQ(features(r[0]), QStringList({"Keyboard shortcuts"}));

    // Case does not matter.
    const auto upper = HelpView::filteredSections(table, "EXPORT");
    const auto lower = HelpView::filteredSections(table, "export");
    EXPECT_EQ(titles(upper), titles(lower));
    ASSERT_EQ(titles(lower), QStringList({"Editing & Timeline", "Export", "Highlights"}));
    EXPECT_EQ(features(lower[0]), QStringList({"In/Out points"}));
    EXPECT_EQ(features(lower[1]), QStringList({"Custom export range", "Burn-in telemetry", "Burn-in GPS map",
                                               "Export progress", "Watermark"}));
    EXPECT_EQ(features(lower[2]), QStringList({"Highlight editor", "Preview", "Export highlight reel"}));

    // The keys of this platform, as the key handlers read them: Ctrl and Alt, no Mac glyphs.
    EXPECT_TRUE(HelpView::filteredSections(table, "⌘").isEmpty());
    EXPECT_TRUE(HelpView::filteredSections(table, "⌥").isEmpty());
    EXPECT_TRUE(HelpView::filteredSections(table, "⇧").isEmpty());
    // Nor another platform's file manager.
    EXPECT_TRUE(HelpView::filteredSections(table, "Finder").isEmpty());
    // Matches by substring anywhere in a feature, so "B  or  Ctrl+B" counts. Topics come back in
    // table order with their features in table order.
    r = HelpView::filteredSections(table, "Ctrl+");
    ASSERT_EQ(titles(r), QStringList({"Keyboard Shortcuts", "Editing & Timeline"}));
    EXPECT_EQ(features(r[0]),
              QStringList({"B  or  Ctrl+B", "Ctrl+X", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+Shift+X"}));
    EXPECT_EQ(features(r[1]), QStringList({"Ripple Delete (Ctrl+X)"}));
    r = HelpView::filteredSections(table, "Alt+");
    ASSERT_EQ(titles(r), QStringList({"Keyboard Shortcuts"}));
    EXPECT_EQ(features(r[0]), QStringList({"Alt+← / Alt+→", "Alt+X"}));
    r = HelpView::filteredSections(table, "next moment");
    ASSERT_EQ(titles(r), QStringList({"Keyboard Shortcuts"}));
    EXPECT_EQ(features(r[0]), QStringList({"Shift+M / M"}));

    // No match gives an empty list, not nine empty topics.
    EXPECT_TRUE(HelpView::filteredSections(table, "zzzz-nothing").isEmpty());
    int all = 0;
    // A query of a single space keeps all seventy features, the same as the empty query.
    for (const HelpTopic &t : HelpView::filteredSections(table, " "))
        all += int(t.features.size());
    EXPECT_EQ(all, 70);
}

TEST(HelpView, UpdateTextSaysWhatTheCheckDoes)
{
    const auto r = HelpView::filteredSections(HelpView::sections(), "Automatic updates");
    ASSERT_EQ(r.size(), 1);
    // The one feature matched; its second part is the text shown to the reader.
    const QString text = r[0].features[0].second;
    EXPECT_FALSE(text.contains("silently"));
    EXPECT_TRUE(text.contains("Check for Updates"));
    EXPECT_TRUE(text.contains("Nothing is downloaded or installed"));
}

TEST(HelpView, ClearButtonFollowsTheField)
{
    HelpView view;
    EXPECT_FALSE(view.clearButtonVisible());
    view.setSearchText("zoom");
    EXPECT_TRUE(view.clearButtonVisible());
    // "zoom" narrows the shown sections below the full nine, and clearing the field brings all
    // nine back.
    EXPECT_LT(view.shownSections().size(), 9);
    view.setSearchText("");
    EXPECT_FALSE(view.clearButtonVisible());
    EXPECT_EQ(view.shownSections().size(), 9);
    // The view keeps a fixed size, however many sections are shown.
    EXPECT_EQ(view.size(), QSize(700, 540));
}

} // namespace help_view_test
