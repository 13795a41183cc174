#include <cpl_error.h>
#include <gdal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

bool GdalMapped()
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/libgdal.so") != std::string::npos)
            return true;
    return false;
}

} // namespace

// GDAL stays out of the process until its first function is called, and then
// answers through the entries as it would linked: many arguments, doubles,
// buffers, its error state and callbacks.
TEST(GdalEntry, GdalIsLoadedAtTheFirstCallAndAnswers)
{
    ASSERT_FALSE(GdalMapped()) << "GDAL was loaded with the program";
    GDALAllRegister();
    EXPECT_TRUE(GdalMapped());

    GDALDriverH mem = GDALGetDriverByName("MEM");
    ASSERT_NE(mem, nullptr);
    EXPECT_STREQ(GDALGetDriverShortName(mem), "MEM");
    GDALDatasetH ds = GDALCreate(mem, "", 3, 2, 1, GDT_Byte, nullptr);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(GDALGetRasterXSize(ds), 3);
    EXPECT_EQ(GDALGetRasterYSize(ds), 2);
    double set[6] = {100.5, 0.25, 0, 40.75, 0, -0.125}, got[6] = {};
    EXPECT_EQ(GDALSetGeoTransform(ds, set), CE_None);
    EXPECT_EQ(GDALGetGeoTransform(ds, got), CE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[i], set[i]) << i;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    EXPECT_EQ(GDALSetRasterNoDataValue(band, 7.0), CE_None);
    int hasNoData = 0;
    EXPECT_EQ(GDALGetRasterNoDataValue(band, &hasNoData), 7.0);
    EXPECT_TRUE(hasNoData);
    unsigned char in[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 2, in, 3, 2, GDT_Byte, 0, 0), CE_None);
    // Read back scaled into a 6 x 4 buffer: each pixel twice each way.
    unsigned char big[24] = {};
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 3, 2, big, 6, 4, GDT_Byte, 0, 0), CE_None);
    EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 3, 2, out, 3, 2, GDT_Byte, 0, 0), CE_None);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], in[i]) << i;
    EXPECT_EQ(big[0], 1);
    EXPECT_EQ(big[1], 1);
    EXPECT_EQ(big[2], 2);
    EXPECT_EQ(big[23], 6);
    GDALClose(ds);

    // Its error state, with a handler of its own passed through the entries.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
    EXPECT_EQ(GDALOpen("/nonexistent/none.tif", GA_ReadOnly), nullptr);
    EXPECT_EQ(CPLGetLastErrorType(), CE_Failure);
    EXPECT_NE(std::string(CPLGetLastErrorMsg()).find("none.tif"), std::string::npos) << CPLGetLastErrorMsg();
    CPLPopErrorHandler();
}
