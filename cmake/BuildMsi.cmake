# cmake -DWIXL=.. -DMSIBUILD=.. -DSOURCE=velmora.wxs -DVERSION=X.Y.Z -DSTAGE=DIR -DOUTPUT=F.msi
#   -P BuildMsi.cmake
# Builds the MSI with wixl, then adds with msibuild what wixl cannot express: the search
# for an existing seal key (AppSearch over DrLocator and Signature), the property made
# secure so the search result reaches the server side, and the removal of the old product
# before anything is installed, so the old service is stopped and deleted before the new
# one is registered.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${status}):\n${errors}")
  endif()
endfunction()

get_filename_component(stage_parent "${STAGE}" DIRECTORY)
get_filename_component(stage_name "${STAGE}" NAME)
get_filename_component(tables "${SOURCE}" DIRECTORY)
set(tables "${tables}/seal-key-search")
file(REMOVE "${OUTPUT}")
# wixl takes source paths relative to its working directory only.
execute_process(
  COMMAND "${WIXL}" -a x64 -D "Version=${VERSION}" -D "BinDir=${stage_name}" -o "${OUTPUT}" "${SOURCE}"
  WORKING_DIRECTORY "${stage_parent}" RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT EXISTS "${OUTPUT}")
  message(FATAL_ERROR "wixl failed on ${SOURCE}:\n${errors}")
endif()
run("${MSIBUILD}" "${OUTPUT}"
    -i "${tables}/Signature.idt" -i "${tables}/DrLocator.idt" -i "${tables}/AppSearch.idt"
    -q "UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;SEALKEYFOUND' WHERE `Property` = 'SecureCustomProperties'"
    -q "UPDATE `InstallExecuteSequence` SET `Sequence` = 1401 WHERE `Action` = 'RemoveExistingProducts'")
