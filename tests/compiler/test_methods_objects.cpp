// Calls of child-object methods and constants, compiled through the whole driver: the
// top object's code as it stands in the linked image (the top object starts at 16).
#include "object_tree.h"
#include "records.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MethodCalls, ChildMethodsConstantsAndIndexedInstances)
{
    TempDir dir;
    dir.write("child.spin", "CON\n  K = 300\nVAR\n  long v\nPUB start(a)\n  v := a\n  return v\nPUB go\n");
    dir.write("main.spin", "OBJ\n  c : \"child\"\n  d[2] : \"child\"\nVAR\n  long x\n"
                           "PUB main\n  c.start(1)\n  x := c#K\n  x := \\d[1].go\n");
    TCompileContext ctx;
    ctx.settings.SearchPaths = {dir.path().string()};
    TCompilationScope scope(ctx);
    ASSERT_TRUE(CompileTopFile("main")) << (ctx.ErrorList.count ? ctx.ErrorList[0].text : "");
    const TPObject *top = ctx.LoadedObjects->next->object();
    ASSERT_NE(top, nullptr);
    auto byteAt = [&](int i) { return static_cast<int>(top->image[static_cast<std::size_t>(16 + i)]); };
    // Header: one method, three object-table entries (c, then d twice).
    EXPECT_EQ(byteAt(2), 2);
    EXPECT_EQ(byteAt(3), 3);
    const int code = byteAt(4) | byteAt(5) << 8;
    EXPECT_EQ(code, 20);
    const int expected[] = {0x01, 0x36, 0x06, 0x02, 0x01,       // c.start(1), result dropped
                            0x39, 0x01, 0x2C, 0x41,             // x := c#K
                            0x02, 0x36, 0x07, 0x03, 0x02, 0x41, // x := \d[1].go
                            0x32};
    for (int i = 0; i < static_cast<int>(std::size(expected)); ++i)
        EXPECT_EQ(byteAt(code + i), expected[i]) << "byte " << i;
}

} // namespace
