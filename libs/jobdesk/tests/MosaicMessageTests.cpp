// The mosaic program's argument list, the picture path it gets, and the
// lines it writes on its socket.

#include "jobdesk/MosaicMessage.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(MosaicArgs, TheArgumentListKeepsEveryPathAsItIs)
{
    // Both paths hold spaces and the characters ] and |, so a list that was joined and split again
    // on any of these would come back changed.
    MOSAIC_ARGS in;
    in.token = MOSAIC_TOKEN;
    in.cacheFolder = "/home/u/a b]c|d/cache/";
    in.picture = "/tmp/x|y]/pic ture.bmp";
    in.layers = {1, 17, -2};
    // The two corners share one argument, first before last and x before y: (863, 396) and (870,
    // 401) become "863,396,870,401".
    in.first = CPoint(863, 396);
    in.last = CPoint(870, 401);
    in.level = 12;
    const std::vector<std::string> argv = FormatMosaicArgs(in);
    const std::vector<std::string> expected = {MOSAIC_TOKEN, "/home/u/a b]c|d/cache/", "/tmp/x|y]/pic ture.bmp",
                                               "1,17,-2", "863,396,870,401", "12"};
    EXPECT_EQ(argv, expected);
    MOSAIC_ARGS out;
    ASSERT_TRUE(ParseMosaicArgs(argv, out));
    EXPECT_EQ(out.cacheFolder, in.cacheFolder);
    EXPECT_EQ(out.picture, in.picture);
    EXPECT_EQ(out.layers, in.layers);
    EXPECT_EQ(out.first, in.first);
    EXPECT_EQ(out.last, in.last);
    EXPECT_EQ(out.level, 12);
}

TEST(MosaicArgs, ArgumentsThatAreNotWhatTheirPlaceAsksForAreRefused)
{
    const std::vector<std::string> good = {MOSAIC_TOKEN, "/c/", "/p.bmp", "1,2", "1,2,3,4", "5"};
    // Each row puts one bad value at one place of a good list. In the corners, "4,2,3,4" has its
    // first x past its last x (4 > 3) and "1,5,3,4" its first y past its last y (5 > 4);
    // 99999999999 does not fit in 32 bits.
    struct {
        size_t place;
        const char* value;
    } rows[] = {
        {1, ""},          {2, ""},        {3, "1,,2"},   {3, "a"},        {3, ""},      {4, "1,2,3"},
        {4, "4,2,3,4"},   {4, "1,5,3,4"}, {4, "1,2,3,x"}, {5, "23"},      {5, "-1"},    {5, "1.5"},
        {4, "1,2,3,99999999999"},
    };
    MOSAIC_ARGS out;
    // The unchanged list has to parse, or the refusals below would prove nothing about the value
    // that was put in.
    ASSERT_TRUE(ParseMosaicArgs(good, out));
    for (const auto& row : rows) {
        std::vector<std::string> argv = good;
        argv[row.place] = row.value;
        EXPECT_FALSE(ParseMosaicArgs(argv, out)) << row.place << " " << row.value;
    }
    // The list stops after the corners, so the level is absent rather than malformed.
    EXPECT_FALSE(ParseMosaicArgs({MOSAIC_TOKEN, "/c/", "/p.bmp", "1", "1,2,3,4"}, out)) << "one missing";
}

TEST(MosaicArgs, ThePictureLosesOnlyTheExtensionOfItsFileName)
{
    // Only a dot after the last slash can start an extension, and not one that opens the file
    // name: "/dir.v2/out" and "/d/.hidden" just gain ".bmp", while "out.tar.jpg" loses only
    // ".jpg".
    struct {
        const char* chosen;
        const char* picture;
    } rows[] = {
        {"/d/out.png", "/d/out.bmp"},         {"/d/out.tar.jpg", "/d/out.tar.bmp"}, {"/dir.v2/out", "/dir.v2/out.bmp"},
        {"/dir.v2/out.tif", "/dir.v2/out.bmp"}, {"out", "out.bmp"},             {"/d/.hidden", "/d/.hidden.bmp"},
        {"/a b]c|d/p q.jpg", "/a b]c|d/p q.bmp"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MosaicPicturePath(row.chosen), CString(row.picture)) << row.chosen;
}

TEST(MosaicMessages, LinesReadBackAsWritten)
{
    MOSAIC_MESSAGE progress;
    progress.done = 7;
    progress.total = 4096;
    MOSAIC_MESSAGE done;
    done.kind = MOSAIC_DONE;
    MOSAIC_MESSAGE failed;
    failed.kind = MOSAIC_FAILED;
    // A newline inside the text would end the line early for a reader that splits on newlines, so
    // it has to be written as something else.
    failed.text = "磁盘空间不足\nsecond line";
    for (const MOSAIC_MESSAGE& m : {progress, done, failed}) {
        std::string line = FormatMosaicMessage(m);
        ASSERT_EQ(line.back(), '\n');
        // The parser takes a line without its closing newline.
        line.pop_back();
        MOSAIC_MESSAGE back;
        ASSERT_TRUE(ParseMosaicMessage(line.data(), line.size(), back)) << line;
        EXPECT_EQ(back.kind, m.kind);
        EXPECT_EQ(back.done, m.done);
        EXPECT_EQ(back.total, m.total);
    }
    // The text is compared outside the loop because it does not come back as it was set: its
    // newline returns as a space.
    std::string line = FormatMosaicMessage(failed);
    line.pop_back();
    MOSAIC_MESSAGE back;
    ASSERT_TRUE(ParseMosaicMessage(line.data(), line.size(), back));
    EXPECT_EQ(back.text, CString("磁盘空间不足 second line"));
}

TEST(MosaicMessages, LinesWithoutTheTokenOrOutOfShapeAreRefused)
{
    const std::string token = MOSAIC_TOKEN;
    // Some rows differ from a valid line by very little: no space after the token, one character
    // more on the token, a word after DONE, or a done count above the total (9 of 5).
    const std::string rows[] = {
        "",
        "DONE",
        "00000000000000000000000000000000 DONE",
        token + "DONE",
        token + " DONE extra",
        token + " PROGRESS 5",
        token + " PROGRESS 9 5",
        token + " PROGRESS -1 5",
        token + " PROGRESS 1 x",
        token + " WHAT",
        token + "0 DONE",
        std::string(MAX_MOSAIC_LINE, 'A'),
    };
    MOSAIC_MESSAGE out;
    for (const std::string& row : rows)
        EXPECT_FALSE(ParseMosaicMessage(row.data(), row.size(), out)) << row.substr(0, 60);
}
