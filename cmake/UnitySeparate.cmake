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
# Library sources compiled on their own, for the same reasons (mostly small
# helpers of the same name in an unnamed namespace), or because
# they define a macro before their first header (GL_GLEXT_PROTOTYPES) that a
# batch would see too late.
list(APPEND KELVAR_UNITY_SEPARATE
  libs/starfield/Star.cpp
  platform/d3d/D3D9.cpp
  platform/gdiplus/GraphicsPath.cpp
  app/panels/DlgBusStationSearch.cpp
  libs/jobdesk/StcWorkDemDown.cpp
  transfile/LCKmlXls.cpp
  planview/DlgBound.cpp
  planview/DlgDI3DSound.cpp
  planview/DlgHtmlEdit.cpp
  transfile/XlsBiffWriter.cpp
  libs/jobdesk/DlgOfflineMapSync.cpp
  libs/jobdesk/StcWorkAddrDown.cpp
  app/panels/DlgContourExtract.cpp
  app/panels/DlgDemFetch.cpp
  app/views/GPMosaicExport.cpp
  app/dialogs/DlgDisplayOptions.cpp
  app/dialogs/DlgNetTest.cpp
  app/panels/DlgBoundDetail.cpp
  app/panels/DlgBusStyle.cpp
  app/panels/DlgLayerOffset.cpp
  app/panels/DlgSidepaneBusline.cpp
  app/panels/DlgSidepanePolyAdmin.cpp
  app/shell/AttrPanel.cpp
  app/shell/PDViewItems.cpp
  app/shell/PDViewJobs.cpp
  app/shell/PDViewJobsWeb.cpp
  app/shell/PDViewTools.cpp
  geodex/CoordinateWorld.cpp
  libs/airwatch/Weather.cpp
  libs/globelink/DlgGEPickPlacemark.cpp
  libs/jobdesk/DlgFileWebExport.cpp
  libs/jobdesk/StcWorkDemExport.cpp
  libs/jobdesk/StcWorkOfflineMap.cpp
  libs/jobdesk/StcWorkTileExport.cpp
  libs/jobdesk/StcWorkWebExport.cpp
  sidepane/TCAddress.cpp
  sidepane/TCLocAddr.cpp
  sidepane/TCOrbit.cpp
  spherend/3DOrbit.cpp
  spherend/3DParticleWater.cpp
  transfile/DlgGeodexSysCvt.cpp
  transfile/DxfText.cpp
  transfile/ShpFileBase.cpp
  transfile/WaterDepth.cpp
)

# The libraries of the program's own code, in batches like the test programs.
# Called once every target is made.
function(kelvar_unity_apply_libraries)
  kelvar_pch_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(target MATCHES "^kelvar_pch_")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    if(rel MATCHES "^\\.\\.")
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KELVAR_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      # Relative to the target's folder, not this one.
      get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${dir})
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${absolute})
      if(path IN_LIST KELVAR_UNITY_SEPARATE)
        set_source_files_properties(${absolute} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()
