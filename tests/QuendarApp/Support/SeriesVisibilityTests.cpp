#include "Support/SeriesVisibility.h"

#include <gtest/gtest.h>

using namespace quendar::app;

namespace {
SeriesVisibility hiding(std::initializer_list<const char*> keys) {
    SeriesVisibility visibility;
    for (const char* key : keys) visibility.hidden.insert(QString::fromLatin1(key));
    return visibility;
}
const QStringList abc = {"a", "b", "c"};
}  // namespace

TEST(SeriesVisibility, TheLastShownSeriesCannotBeHidden) {
    SeriesVisibility v;
    v = v.toggling("a", abc);
    EXPECT_EQ(v, hiding({"a"}));
    v = v.toggling("b", abc);
    EXPECT_EQ(v, hiding({"a", "b"}));
    v = v.toggling("c", abc);  // c is the last one shown
    EXPECT_EQ(v, hiding({"a", "b"}));
    v = v.toggling("a", abc);
    EXPECT_EQ(v, hiding({"b"}));

    // With nothing offered nothing can be hidden, but a hidden key always shows again.
    EXPECT_EQ(SeriesVisibility().toggling("a", {}), SeriesVisibility());
    EXPECT_EQ(hiding({"a"}).toggling("a", {}), SeriesVisibility());
}

TEST(SeriesVisibility, KeysNotOfferedAreKeptAndNeverBlankTheChart) {
    EXPECT_EQ(hiding({"x"}).toggling("a", abc), hiding({"x", "a"}));
    // Every offered key recorded as hidden: the chart shows them all, and a press shows the one
    // pressed, leaving the others hidden.
    EXPECT_EQ(hiding({"a", "b", "x"}).toggling("a", {"a", "b"}), hiding({"b", "x"}));
    EXPECT_EQ(hiding({"a", "b"}).visible({"a", "b"}), (QStringList{"a", "b"}));
    EXPECT_EQ(hiding({"a"}).visible({"a", "b"}), (QStringList{"b"}));
    EXPECT_EQ(hiding({"x"}).visible({"a", "b"}), (QStringList{"a", "b"}));
    EXPECT_TRUE(SeriesVisibility().visible({}).isEmpty());
}
