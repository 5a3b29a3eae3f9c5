/*
 * Checks the float matrix and the wrapper around it: storage layout, moves, resizing, row copies
 * and arithmetic, then the refusals. `ValuesOf` and `MatrixOf` go by rows while the storage goes
 * by columns, so comparisons do not depend on padding. A refused call must leave an error in the
 * log and the values as they were.
 */
#include <gmock/gmock.h>

#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "core/matrix_wrapper.h"
#include "core/object_factory.h"
#include "support/heap.h"
#include "support/log_capture.h"
#include "support/matrices.h"

namespace Brackenwold::Testing {
namespace {

using testing::ElementsAre;

TEST(Matrix, IsColumnMajorPaddedAndAligned) {
    FloatMatrix matrix(3, 5, 7.0f);
    matrix(2, 4) = 1.0f;
    // Columns of 3 rows are padded to 8 floats, so (2, 4) lies at 4 * 8 + 2 = 34.
    EXPECT_EQ(matrix.Data()[34], 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(matrix.Data()) % 64, 0U);

    ASSERT_TRUE(matrix.Resize(4, 6));
    EXPECT_EQ(matrix(2, 4), 1.0f);
    ASSERT_TRUE(matrix.Resize(9, 1));
    // Nine rows need two blocks of 8 floats.
    EXPECT_EQ(matrix.OuterStride(), 16);

    // An index out of range lands in a cell that matrices share instead of in the storage, so the
    // value written here is what an empty matrix then reads.
    matrix(-1, 0) = 42.0f;
    EXPECT_EQ(FloatMatrix()(0, 0), 42.0f) << "both reach the scratch cell";
}

TEST(Matrix, LargeMatricesStartApartWithinAPage) {
    // Columns of 1024 rows are a page apart; matrices at one offset in a page would share a core's cache sets.
    std::vector<FloatMatrix> matrices;
    std::set<uintptr_t> offsets;
    for (int i = 0; i < 4; ++i) {
        FloatMatrix& matrix = matrices.emplace_back(1024, 64, 1.0f);
        const auto address = reinterpret_cast<uintptr_t>(matrix.Data());
        EXPECT_EQ(address % 64, 0U);
        // Four different offsets leave four entries in the set; two matrices that started alike
        // would leave fewer.
        offsets.insert(address % 4096);
        EXPECT_EQ(matrix(1023, 63), 1.0f);
    }
    if (MatricesHaveTheirOwnAllocator()) {
        EXPECT_EQ(offsets.size(), 4U);
    }
}

TEST(Matrix, AMovedFromMatrixIsEmptyAndCanBeUsedAgain) {
    FloatMatrix source(2, 2, 7.0f);
    const float* storage = source.Data();
    FloatMatrix target(1, 1, 0.0f);
    target = std::move(source);
    EXPECT_EQ(target.Data(), storage);
    EXPECT_THAT(ValuesOf(target), ElementsAre(7, 7, 7, 7));

    EXPECT_EQ(source.Shape(), (MatrixShape{0, 0}));  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(source.Resize(3, 1));
    source(2, 0) = 5.0f;
    EXPECT_EQ(source(2, 0), 5.0f);
    // `target` still owns the old storage, so the emptied matrix must have got its own.
    EXPECT_NE(source.Data(), storage);
}

TEST(Matrix, RefusesImpossibleSizesAndKeepsItsValues) {
    LogCapture log;
    FloatMatrix matrix = MatrixOf(1, 2, {1, 2});
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, and INT32_MAX rows would overflow when
    // rounded up to a multiple of 8.
    for (const MatrixShape shape : {MatrixShape{-1, 2}, {2, -1}, {65536, 65536}, {INT32_MAX, 1}}) {
        EXPECT_FALSE(matrix.Resize(shape));
        EXPECT_TRUE(log.TakeError("Invalid size"));
        EXPECT_THAT(ValuesOf(matrix), ElementsAre(1, 2));
    }
}

TEST(Matrix, CopiesRowBlocksAtAwkwardSizes) {
    // Whole tiles of 8 x 8 and ragged edges on either side, at a first row that no tile starts at; the last in a
    // matrix whose columns lie a page apart, which the rows go into another way.
    const struct {
        int32_t rows;
        int32_t columns;
    } kShapes[] = {{19, 11}, {8, 8}, {1, 9}, {33, 1}, {40, 32}, {7, 7}, {1019, 11}};
    for (const auto [rows, columns] : kShapes) {
        SCOPED_TRACE(testing::Message() << rows << " x " << columns);
        std::vector<float> values(static_cast<size_t>(rows * columns));
        std::iota(values.begin(), values.end(), 1.0f);
        // Three rows above the block and one below it are there to stay zero. For 19 x 11, the
        // block starts at value 3 * 11 = 33 of the expected ones.
        FloatMatrix matrix(rows + 4, columns, 0.0f);
        matrix.SetRows(3, rows, values.data());

        std::vector<float> expected(static_cast<size_t>((rows + 4) * columns));
        std::copy(values.begin(), values.end(), expected.begin() + 3 * columns);
        EXPECT_EQ(ValuesOf(matrix), expected);
        std::vector<float> back(values.size());
        matrix.GetRows(3, rows, back.data());
        EXPECT_EQ(back, values);
    }
}

TEST(Matrix, ArithmeticChecksShapes) {
    LogCapture log;
    FloatMatrix a = MatrixOf(1, 2, {0, 8});
    a += MatrixOf(1, 2, {1, 2}) * 2.0f;
    EXPECT_THAT(ValuesOf(a), ElementsAre(2, 12));
    // The target is also the first operand: 2 + (6 - 2) * 0.25 = 3 and 12 + (4 - 12) * 0.25 = 10.
    EXPECT_TRUE(a.SetLerp(a, MatrixOf(1, 2, {6, 4}), 0.25f));
    EXPECT_THAT(ValuesOf(a), ElementsAre(3, 10));

    const FloatMatrix other(2, 1, 0.0f);
    a += other;
    EXPECT_TRUE(log.TakeError(
        "class Brackenwold::Engine::Eigen::Matrix<float>::operator+=(#) - Invalid shapes: [1 x 2] and [2 x 1]"));
    EXPECT_FALSE(a.SetLerp(other, a, 0.5f));
    EXPECT_TRUE(log.TakeError("SetLerp(#) - Invalid matrix sizes [2 x 1] and [1 x 2]"));
    EXPECT_THAT(ValuesOf(a), ElementsAre(3, 10));
}

TEST(MatrixWrapper, ReportsBadArgumentsAndChangesNothing) {
    LogCapture log;
    FloatMatrix target = MatrixOf(2, 3, {1, 2, 3, 4, 5, 6});
    // Naming both matrices makes creation fail, which shows as a null pointer.
    EXPECT_FALSE(ObjectFactory::CreateObject<MatrixWrapper>(MatrixWrapperCInfo{&target, &target}));
    EXPECT_TRUE(log.TakeError("Can't have both"));

    const auto matrix = ObjectFactory::CreateObject<MatrixWrapper>(MatrixWrapperCInfo{nullptr, &target});
    std::vector<float> out(6);
    matrix->GetBuffer(out.data(), 5);
    EXPECT_TRUE(
        log.TakeError("GetBuffer(#) - Invalid buffer count of 5. Buffer should have space for at least 6 floats"));
    matrix->GetRow(2, out.data(), 6);
    EXPECT_TRUE(log.TakeError("GetRow(#) - Invalid row index. Got 2, expected in the range [0..2)"));
    matrix->GetRow(0, nullptr, 6);
    EXPECT_TRUE(log.TakeError());
    matrix->SetValue(0, 3, 9);
    EXPECT_TRUE(log.TakeError("Invalid col index. Expected in the range [0..3), got 3."));
    matrix->Resize(2, 3);

    matrix->SetReadOnlyTarget(target);
    matrix->SetValue(0, 0, 9);
    EXPECT_TRUE(log.TakeError("Cannot set value because this matrix is read only"));
    matrix->Resize(1, 1);
    EXPECT_TRUE(log.TakeError("Cannot resize because this matrix is read only"));
    // None of the refused reads wrote to the buffer, not even the one whose count was a single
    // float short.
    EXPECT_THAT(out, testing::Each(0));
    EXPECT_THAT(ValuesOf(target), ElementsAre(1, 2, 3, 4, 5, 6));
}

}  // namespace
}  // namespace Brackenwold::Testing
