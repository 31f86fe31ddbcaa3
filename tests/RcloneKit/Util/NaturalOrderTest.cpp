#include "RcloneKit/Util/NaturalOrder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace RcloneKit;

namespace {

struct Named {
    const char* what;
    NaturalOrder order;
};

std::vector<Named> orders()
{
    return {{"C locale", NaturalOrder(QLocale::c())},
            {"en_US", NaturalOrder(QLocale(QLocale::English, QLocale::UnitedStates))},
            {"own digit runs", NaturalOrder::digitRunsOnly()}};
}

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// Ascending; names within one group compare as the same.
const std::vector<std::vector<QString>> ascending{
    {" blank first"},
    {"_underscore"},
    {"-dash"},
    {"(paren)"},
    {"$dollar"},
    {"1 one"},
    {"2 two"},
    {"10 ten"},
    {"a"},
    {"Apple"},
    {u8("\u00c9mile"), u8("E\u0301mile")}, // accents do not send a name to the end; NFD twins are one
    {"file 10"},                           // a blank goes before a digit
    {"file1"},
    {"file02", "file2", "FILE2"}, // case and leading zeros aside, one number
    {"file2a"},
    {"file10"},
    {"IMG_0009.JPG"},
    {"IMG_0010.JPG"},
    {"IMG_0100.JPG"},
    {"IMG0001.JPG"}, // "_" is a symbol, before digits
    {"resume.pdf"},
    {u8("R\u00e9sum\u00e9.pdf"), u8("Re\u0301sume\u0301.PDF")},
    {"resumes.pdf"},
    {"x1.5"},
    {"x1.10"},
    {"zebra"},
    {u8("Zo\u00eb")},
};

} // namespace

TEST(NaturalOrder, OrdersNamesTheSameWayWhateverTheLocaleOrEngine)
{
    std::vector<QString> flat;
    for (const auto& group : ascending)
        flat.insert(flat.end(), group.begin(), group.end());
    std::mt19937 shuffler(7);

    for (const Named& n : orders()) {
        for (std::size_t g = 0; g < ascending.size(); ++g) {
            for (const QString& a : ascending[g]) {
                for (const QString& b : ascending[g])
                    EXPECT_EQ(n.order.compare(a, b), 0)
                        << n.what << ": " << a.toStdString() << " = " << b.toStdString();
                if (g + 1 < ascending.size())
                    for (const QString& b : ascending[g + 1]) {
                        EXPECT_LT(n.order.compare(a, b), 0)
                            << n.what << ": " << a.toStdString() << " < " << b.toStdString();
                        EXPECT_GT(n.order.compare(b, a), 0)
                            << n.what << ": " << b.toStdString() << " > " << a.toStdString();
                        EXPECT_LT(n.order.key(a).compare(n.order.key(b)), 0)
                            << n.what << " keys: " << a.toStdString();
                    }
            }
        }
        // Keys sort a shuffled list into the same groups.
        std::vector<QString> shuffled = flat;
        std::shuffle(shuffled.begin(), shuffled.end(), shuffler);
        std::vector<NaturalOrder::Key> keys;
        std::vector<std::size_t> index(shuffled.size());
        for (std::size_t i = 0; i < shuffled.size(); ++i) {
            keys.push_back(n.order.key(shuffled[i]));
            index[i] = i;
        }
        std::stable_sort(index.begin(), index.end(),
                         [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
        for (std::size_t i = 0; i + 1 < index.size(); ++i)
            EXPECT_LE(n.order.compare(shuffled[index[i]], shuffled[index[i + 1]]), 0) << n.what;
    }
}

TEST(NaturalOrder, OwnDigitRunsAgreeWithTheCollatorOnMixedNames)
{
    const NaturalOrder collator(QLocale(QLocale::English, QLocale::UnitedStates));
    if (collator.engine() != NaturalOrder::Engine::collator)
        GTEST_SKIP() << "this Qt has no collator that counts digits";
    const NaturalOrder own = NaturalOrder::digitRunsOnly();
    // Blanks, tabs, punctuation, symbols, digit runs, case, accents composed and not.
    const QString alphabet = u8(" \t\u00a0_-.()!,&+~$#@%aAbBzZxe\u00e9\u00c9u\u00fc\u03010123456789");
    std::mt19937 rng(5);
    auto name = [&] {
        QString out;
        for (int k = 1 + static_cast<int>(rng() % 12); k > 0; --k)
            out += alphabet.at(static_cast<qsizetype>(rng() % alphabet.size()));
        return out;
    };
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    int disagreements = 0;
    for (int i = 0; i < 20'000; ++i) {
        const QString a = name();
        const QString b = name();
        if (sign(collator.compare(a, b)) != sign(own.compare(a, b)) && ++disagreements <= 5)
            ADD_FAILURE() << "[" << a.toStdString() << "] vs [" << b.toStdString() << "]";
    }
    EXPECT_EQ(disagreements, 0);
}

TEST(NaturalOrder, TheCLocaleStillCountsDigitsAndIgnoresCase)
{
    // Qt's collator alone compares code points under C: "file10" before "file2", "Z" before "a".
    const NaturalOrder c(QLocale::c());
    EXPECT_LT(c.compare(QStringLiteral("file2"), QStringLiteral("file10")), 0);
    EXPECT_LT(c.compare(QStringLiteral("a"), QStringLiteral("Z")), 0);
    EXPECT_EQ(NaturalOrder::digitRunsOnly().engine(), NaturalOrder::Engine::digitRuns);
}

TEST(NaturalOrder, ContainmentAndPrefixIgnoreCaseAndAccents)
{
    struct Case {
        QString text;
        QString part;
        bool contains;
        bool startsWith;
    };
    const std::vector<Case> cases{
        {u8("caf\u00e9.txt"), "CAFE", true, true},
        {u8("Caf\u00e9"), "cafe", true, true},
        {u8("Cafe\u0301 noir"), u8("caf\u00e9"), true, true},
        {u8("R\u00e9sum\u00e9.pdf"), "re", true, true},
        {"Notes", "ote", true, false},
        {"Notes", "x", false, false},
        {u8("Stra\u00dfe"), u8("STRA\u00dfE"), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NaturalOrder::contains(c.text, c.part), c.contains) << c.text.toStdString();
        EXPECT_EQ(NaturalOrder::startsWith(c.text, c.part), c.startsWith) << c.text.toStdString();
    }
}
