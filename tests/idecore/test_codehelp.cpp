// What code help finds in the last compile's symbol table. The status bar and the
// exports list over it are tested in tests/ide (tst_codehelp).
#include "CodeHelp.h"

#include <gtest/gtest.h>

TEST(CodeHelp, LookupRules)
{
    TSymTable table;
    table.AddFile("/p/Main.spin");
    table.AddSymbolLine("BAUD,CON Baud = 9600 ($00002580)");
    table.AddSymbolLine("KID,OBJ kid : /p/Child.spin");
    TSymTable::SortAndIndex(*table.Current());
    table.AddFile("/p/Child.spin");
    table.AddExportLine("Object /p/Child.spin");
    table.SelectFile("/p/Main.spin");
    EXPECT_EQ(symbolDescription(table, "baud"), "CON Baud = 9600 ($00002580)");
    EXPECT_EQ(symbolDescription(table, "Bau"), ""); // whole names only
    EXPECT_EQ(symbolDescription(table, ""), "");
    EXPECT_EQ(objectFileOf("OBJ kid : /p/Child.spin"), std::optional<std::string>("/p/Child.spin"));
    EXPECT_FALSE(objectFileOf("CON Baud = 9600 ($00002580)"));
    EXPECT_EQ(codeHelpLines(table, "KID"), std::optional<std::vector<std::string>>({"Object /p/Child.spin"}));
    EXPECT_FALSE(codeHelpLines(table, "baud"));
}
