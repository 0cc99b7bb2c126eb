/*
 * Checks that TextPositions numbers texts from 0 in the order they first come, and that numbers
 * and lookups hold while the table grows to 5004 texts.
 */
#include "read_model/text_positions.h"

#include <gtest/gtest.h>

TEST(TextPositionsTest, TextsKeepTheirFirstNumberAcrossGrowth)
{
    pms::TextPositions positions;
    // Enough texts for several growths of the table; the empty text is a text like any other.
    QStringList texts {QString(), QStringLiteral("R1"), QStringLiteral("r1"), QStringLiteral("R1 ")};
    for (int i = 0; i < 5000; ++i)
        texts << QStringLiteral("p%1").arg(i);
    // Each pair holds the position and whether the text was new. Case and a trailing space count,
    // so "R1", "r1" and "R1 " take 1, 2 and 3.
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(positions.insert(texts[i]), std::pair(i, true)) << texts[i].toStdString();
    // Going backwards, a repeat must give the old position and false and add nothing, as the size
    // check below confirms.
    for (qsizetype i = texts.size() - 1; i >= 0; --i) {
        EXPECT_EQ(positions.insert(texts[i]), std::pair(i, false)) << texts[i].toStdString();
        EXPECT_EQ(positions.find(texts[i]), i);
        EXPECT_EQ(positions.at(i), texts[i]);
    }
    EXPECT_EQ(positions.size(), texts.size());
    for (const QString &missing : {QStringLiteral("p5000"), QStringLiteral("R"), QStringLiteral("p-1")})
        EXPECT_FALSE(positions.contains(missing)) << missing.toStdString();
    EXPECT_FALSE(pms::TextPositions().contains(QString()));
}
