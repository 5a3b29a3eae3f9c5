/*
 * Checks the byte format of the memory buffer and how reads behave on short or damaged records.
 * Writes append at the end, while reads go from a position that `ResetReadPosition` or `SetData`
 * sets first. A read that fails gives zero or false, leaves its target as it was and marks the
 * buffer as failed.
 */
#include "core/memory_buffer.h"

#include <gmock/gmock.h>

#include "core/object_factory.h"
#include "support/bytes.h"
#include "support/log_capture.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

// Writes a header of 4 + 8 + 8 bytes and then six floats whatever the sizes say, so a test can
// claim more than the record holds.
ObjectPtr<MemoryBuffer> MatrixRecord(int32_t order, int64_t rows, int64_t columns) {
    auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    buffer->WriteInt(order);
    buffer->WriteInt64(rows);
    buffer->WriteInt64(columns);
    for (int i = 1; i <= 6; ++i) {
        buffer->WriteFloat(static_cast<float>(i));
    }
    buffer->ResetReadPosition();
    return buffer;
}

TEST(MemoryBuffer, EncodesLittleEndianWithoutPadding) {
    const auto buffer = CreateMemoryBuffer();
    buffer->WriteInt(1);
    buffer->WriteInt64(-2);
    buffer->WriteFloat(1.0f);
    buffer->WriteBool(true);
    buffer->WriteString("abc");
    // Strings have a 4-byte length and no terminator, which makes 4 + 8 + 4 + 1 + 4 + 3 = 24
    // bytes.
    EXPECT_EQ(BytesOf(*buffer), (Bytes{1, 0, 0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0, 0, 0x80, 0x3F, 1,    3,    0,    0,    0,    'a',  'b',  'c'}));

    buffer->ResetReadPosition();
    EXPECT_EQ(buffer->ReadInt(), 1);
    EXPECT_EQ(buffer->ReadInt64(), -2);
    EXPECT_EQ(buffer->ReadFloat(), 1.0f);
    EXPECT_TRUE(buffer->ReadBool());
}

TEST(MemoryBuffer, AReadPastTheEndYieldsZeroAndConsumesNothing) {
    LogCapture log;
    const auto buffer = ObjectFactory::MakeObject<MemoryBuffer>();
    buffer->WriteInt(5);
    EXPECT_EQ(buffer->ReadInt(), 0) << "the position is unset";
    EXPECT_TRUE(log.TakeError("EndOfStream - [Size Requested: 4] [Length Remaining: 0]\n"));

    buffer->SetData("\1\1", 2);
    EXPECT_FALSE(buffer->Failed());
    // Two bytes are too few for an int but stay unread, so `ReadBool` still gets the first of
    // them. The status keeps the failure even after that successful read.
    EXPECT_EQ(buffer->ReadInt(), 0);
    EXPECT_TRUE(log.TakeError("[Length Remaining: 2]"));
    EXPECT_TRUE(buffer->ReadBool());
    EXPECT_EQ(buffer->GetStatus(), ResultCode::EndOfStream);

    buffer->ClearData();
    EXPECT_FALSE(buffer->ReadBool());
}

TEST(MemoryBuffer, AcceptsItsOwnContentAsASource) {
    const auto buffer = BufferOf({1, 2, 3});
    // Growing may move the storage that the source points into. The content becomes 1 2 3 1 2 3,
    // and the next call takes three bytes from offset 2 of it.
    buffer->WriteBuffer(buffer->GetData(), 3);
    buffer->SetData(buffer->GetData() + 2, 3);
    EXPECT_EQ(BytesOf(*buffer), (Bytes{3, 1, 2}));
}

TEST(MatrixRecords, AreReadInEitherOrderAndWrittenByColumns) {
    FloatMatrix matrix;
    ASSERT_TRUE(MatrixRecord(0, 2, 3)->ReadMatrix(matrix));
    EXPECT_THAT(ValuesOf(matrix), ElementsAre(1, 2, 3, 4, 5, 6));
    // Order 5 counts as by columns: 1 2, 3 4 and 5 6 become the columns, so the rows read 1 3 5
    // and 2 4 6.
    ASSERT_TRUE(MatrixRecord(5, 2, 3)->ReadMatrix(matrix));
    EXPECT_THAT(ValuesOf(matrix), ElementsAre(1, 3, 5, 2, 4, 6));

    const auto written = ObjectFactory::MakeObject<MemoryBuffer>();
    written->WriteMatrix(matrix);
    EXPECT_EQ(BytesOf(*written), BytesOf(*MatrixRecord(1, 2, 3)));
}

TEST(Records, ClaimingMoreThanTheyHoldAreRefusedBeforeAllocating) {
    // Sizes that a plain product would get wrong: -2 x -3 and, cut to 32 bits, 2^32 + 2 by 3 both
    // give the 6 floats present, 40000 x 40000 floats take more bytes than 32 bits can count, and
    // the last product overflows 64 bits.
    const std::pair<int64_t, int64_t> sizes[] = {
        {7, 1}, {40000, 40000}, {-2, -3}, {(1LL << 32) + 2, 3}, {INT64_MAX, INT64_MAX}};
    for (const auto& [rows, columns] : sizes) {
        FloatMatrix matrix = MatrixOf(1, 1, {9});
        const float* storage = matrix.Data();
        const auto record = MatrixRecord(1, rows, columns);
        EXPECT_FALSE(record->ReadMatrix(matrix));
        EXPECT_EQ(record->GetStatus(), ResultCode::EndOfStream);
        EXPECT_EQ(matrix.Data(), storage);
        EXPECT_THAT(ValuesOf(matrix), ElementsAre(9));
    }
    // Lengths of 2, INT32_MAX and -1 with too little behind them, then a record too short for a
    // length.
    for (const Bytes& record : {Bytes{2, 0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF}, {0}}) {
        std::string text = "kept";
        std::vector<int32_t> numbers = {9};
        EXPECT_FALSE(ObjectPtr<MemoryBuffer>(BufferOf(record))->ReadStdString(text));
        EXPECT_FALSE(ObjectPtr<MemoryBuffer>(BufferOf(record))->ReadIntVector(numbers));
        EXPECT_EQ(text, "kept");
        EXPECT_THAT(numbers, ElementsAre(9));
    }
}

}  // namespace
}  // namespace Brackenwold::Testing
