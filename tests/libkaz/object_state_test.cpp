// Objects moved from (or left without state when memory ran out) answer
// every call with internal_error; the objects they moved into work.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pictures.h"

namespace kaz {
namespace {

using testing::make_picture;
using testing::TestPicture;

TEST(ObjectState, MovedObjectsWorkAndWhatIsLeftReportsInsteadOfCrashing) {
    Encoder first;
    Encoder second = std::move(first);
    std::vector<uint8_t> record;
    const TestPicture p = make_picture(8, 8, testing::natural);
    EXPECT_TRUE(second.encode(p.view(), {}, record));
    std::vector<uint8_t> none;
    EXPECT_EQ(first.encode(p.view(), {}, none).status, Status::internal_error);
    RdEncoder rd;
    RdEncoder rd_taken = std::move(rd);
    EXPECT_TRUE(rd_taken.encode(p.view(), {}, none));
    EXPECT_EQ(rd.encode(p.view(), {}, none).status, Status::internal_error);
    EXPECT_TRUE(none.empty());
    Decoder decoder;
    Decoder taken = std::move(decoder);
    Planes planes;
    EXPECT_TRUE(taken.decode_planes(record, planes));
    EXPECT_EQ(decoder.decode_planes(record, planes).status, Status::internal_error);
    StreamReader reader;
    StreamReader walker = std::move(reader);
    EXPECT_TRUE(walker.open_memory(record));
    EXPECT_EQ(reader.open_memory(record).status, Status::internal_error);
    EXPECT_EQ(reader.version(), 0);
}

}  // namespace
}  // namespace kaz
