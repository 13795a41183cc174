# The test sources compiled on their own rather than in a batch with the
# other sources of their program: each defines a name of its own (a helper, a
# fixture, a constant in an unnamed namespace) that another file of the same
# program defines too, or opens a namespace for the whole file whose names
# then meet another file's. Paths from the source root.
set(KELVAR_UNITY_SEPARATE
  3d/tests/OglTests.cpp
  3d/tests/ViewerTests.cpp
  app/panels/tests/BusCitiesTests.cpp
  app/panels/tests/DrawItemPanelTests.cpp
  app/panels/tests/PolyQueryReplyTests.cpp
  app/panels/tests/TreePlyAdminTests.cpp
  app/shell/tests/AppItemPropsTests.cpp
  app/shell/tests/ExitSignalsTests.cpp
  app/shell/tests/HeapPagesTests.cpp
  libs/globelink/tests/JoinTests.cpp
  libs/jobdesk/tests/MosaicExportTests.cpp
  libs/jobdesk/tests/TileDownTests.cpp
  libs/jobdesk/tests/WebExportTests.cpp
  opt/tests/UnzipTests.cpp
  opt/tests/WaterMarkTests.cpp
  opt/tests/WebPageTests.cpp
  orbitrack/tests/DlgOrbitTests.cpp
  paintkit/tests/LargeBmpTests.cpp
  planview/tests/EllipseTest.cpp
  planview/tests/ItemFileTest.cpp
  planview/tests/KmlItemsTest.cpp
  planview/tests/KmlTest.cpp
  planview/tests/PolygonTest.cpp
  planview/tests/RouteItemTest.cpp
  planview/tests/TextItemTest.cpp
  platform/basekit/tests/FileUtilTests.cpp
  platform/gdiplus/tests/ImageTests.cpp
  prefpages/tests/ShOptionTests.cpp
  sidepane/tests/FlightFeedTests.cpp
  sidepane/tests/LCFlightTests.cpp
  sidepane/tests/OrbitTests.cpp
  spherend/tests/3DMeshGridColorTests.cpp
  spherend/tests/3DOrbitTests.cpp
  spherend/tests/3DTileMeshTests.cpp
  spherend/tests/3DWaterDepthTests.cpp
  transfile/tests/CoordsFileTest.cpp
  transfile/tests/FileXlsTest.cpp
  transfile/tests/KmlXlsTest.cpp
  transfile/tests/KpsKcdTest.cpp
  transfile/tests/OruxmapsTest.cpp
  transfile/tests/RealKmlTest.cpp
  transfile/tests/RealTrackTest.cpp
)
