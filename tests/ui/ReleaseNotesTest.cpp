#include "app/ReleaseNotes.h"
#include "app/WhatsNewView.h"

#include <QFile>
#include <QLabel>

namespace release_notes_test
{

namespace
{
QString fixture()
{
    QFile f(QStringLiteral(VP_TEST_SOURCE_DIR "/ui/fixtures/release-notes-rules.html"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}
} // namespace

TEST(ReleaseNotes, FixtureCoversEveryRule)
{
    const QList<NoteRelease> releases = releasenotes::parseReleaseNotes(fixture());
    // The third block has no END comment and is not read.
    ASSERT_EQ(releases.size(), 2);
    EXPECT_EQ(releases[0].version, "2.1"); // padded with blanks and line breaks: trimmed
    EXPECT_EQ(releases[0].date, "March 3, 2026");
    EXPECT_EQ(releases[1].version, "2.0");
    EXPECT_TRUE(releases[1].sections.isEmpty()); // body without a section element
    EXPECT_NE(releases[0].id, releases[1].id);

    const auto &sections = releases[0].sections;
    ASSERT_EQ(sections.size(), 4);
    // Headings decode only &amp; and keep their blanks.
    EXPECT_EQ(sections[0].colorKey, "blue");
    EXPECT_EQ(sections[0].title, "  Library & Import &lt;x&gt; ");
    const auto &items = sections[0].items;
    ASSERT_EQ(items.size(), 4);
    // &amp; first, so an encoded "&amp;lt;" becomes "<"; the body's leading blank is trimmed.
    EXPECT_EQ(items[0].title, "Encoded <");
    EXPECT_EQ(items[0].body, "& more words");
    // Only &amp; &lt; &gt; are decoded; other entities stay as written.
    EXPECT_EQ(items[1].body, "<b>bold</b> &quot;quoted&quot; &#169;");
    EXPECT_EQ(items[2].title, "");
    EXPECT_EQ(items[2].body, "Only a body");
    EXPECT_EQ(items[3].title, "Only a title");
    EXPECT_EQ(items[3].body, "");

    EXPECT_EQ(sections[1].colorKey, "Purple");
    EXPECT_EQ(releasenotes::color(sections[1].colorKey), releasenotes::color("anything"));
    EXPECT_NE(releasenotes::color("purple"), releasenotes::color("Purple"));

    // A list with attributes is not a section's list: the heading runs on to the next
    // "</div>" followed by a bare <ul>, markup included, and takes that later list.
    EXPECT_EQ(sections[2].colorKey, "amber");
    EXPECT_TRUE(sections[2].title.startsWith("First heading</div>\n<ul class=\"fancy\">"));
    ASSERT_EQ(sections[2].items.size(), 1);
    EXPECT_EQ(sections[2].items[0].title, "Later list");

    EXPECT_EQ(sections[3].colorKey, "green");
    EXPECT_TRUE(sections[3].items.isEmpty());
}

TEST(ReleaseNotes, MarkerWithoutBarRunsOnToTheNextOne)
{
    const QString text = "<!-- BEGIN RELEASE: 1.0 -->x<!-- END RELEASE -->"
                         "<!-- BEGIN RELEASE: 2.0 | d -->y<!-- END RELEASE -->";
    const auto releases = releasenotes::parseReleaseNotes(text);
    ASSERT_EQ(releases.size(), 1);
    EXPECT_TRUE(releases[0].version.startsWith("1.0 -->x"));
    EXPECT_EQ(releases[0].date, "d");
}

TEST(ReleaseNotes, NothingToRead)
{
    EXPECT_TRUE(releasenotes::parseReleaseNotes("").isEmpty());
    EXPECT_TRUE(releasenotes::parseReleaseNotes("<html><body>no markers</body></html>").isEmpty());
    EXPECT_TRUE(
        releasenotes::parseReleaseNotes("<!-- begin release: 1 | 2 --><!-- END RELEASE -->").isEmpty());
}

TEST(ReleaseNotes, ShippedPageHasALatestRelease)
{
    WhatsNewView view(false);
    view.loadReleaseNotes();
    ASSERT_FALSE(view.releases().isEmpty());
    EXPECT_FALSE(view.releases().first().sections.isEmpty());
}

TEST(ReleaseNotes, UnreadablePageLeavesReleasesUnchanged)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("bad.html");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<!-- BEGIN RELEASE: 1 | \xff\xfe --><!-- END RELEASE -->");
    f.close();
    WhatsNewView view(false);
    view.loadReleaseNotes(bad);
    EXPECT_TRUE(view.releases().isEmpty());
    view.loadReleaseNotes(dir.filePath("missing.html"));
    EXPECT_TRUE(view.releases().isEmpty());
}

// Release-notes text is shown as written: markup in it never becomes formatting or a link.
TEST(ReleaseNotes, SheetShowsNotesAsPlainText)
{
    QTemporaryDir dir;
    const QString page = dir.filePath("notes.html");
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<!-- BEGIN RELEASE: <b>9</b> | <a href='x'>d</a> -->"
            "<div class=\"section-label blue\"><i>Sec</i></div><ul>"
            "<span><strong>&lt;a href=&quot;https://x&quot;&gt;T&lt;/a&gt;</strong>&lt;img src=x&gt;</span>"
            "</ul><!-- END RELEASE -->");
    f.close();
    WhatsNewView view(false);
    view.loadReleaseNotes(page);
    ASSERT_EQ(view.releases().size(), 1);
    bool sawItem = false;
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->textFormat() == Qt::PlainText)
            continue;
        // The one rich label per item holds only our own spans, with the notes escaped.
        EXPECT_FALSE(label->text().contains("<a ")) << label->text().toStdString();
        EXPECT_FALSE(label->text().contains("<img")) << label->text().toStdString();
        sawItem = sawItem || label->text().contains("&lt;img src=x&gt;");
        EXPECT_FALSE(label->openExternalLinks());
    }
    EXPECT_TRUE(sawItem);
    bool sawVersion = false;
    for (QLabel *label : view.findChildren<QLabel *>())
        if (label->text() == "<b>9</b>") {
            sawVersion = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(sawVersion);
}

} // namespace release_notes_test
