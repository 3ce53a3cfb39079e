# SPDX-License-Identifier: Apache-2.0
# cmake -DWIXL=.. -DMSIBUILD=.. -DSOURCE=velmora.wxs -DVERSION=X.Y.Z -DSTAGE=DIR -DOUTPUT=F.msi
#   -P BuildMsi.cmake
# Builds the MSI with wixl, then adds with msibuild what wixl cannot express: the searches
# for an existing seal key (DrLocator and Signature rows) and for the realtime and
# json_events settings an administrator may have changed (RegLocator rows), in the AppSearch action of both
# sequences, as wixl schedules AppSearch only for searches it knows; the properties made
# secure so the search results reach the server side; and the removal of the old product
# before anything is installed, so the old service is stopped and deleted before the new
# one is registered.
# Fails the build with the tool's own message.
macro(check_step what)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${errors}")
  endif()
endmacro()

get_filename_component(stage_parent "${STAGE}" DIRECTORY)
get_filename_component(stage_name "${STAGE}" NAME)
get_filename_component(tables "${SOURCE}" DIRECTORY)
set(tables "${tables}/searches")
file(REMOVE "${OUTPUT}")
# wixl takes source paths relative to its working directory only.
execute_process(
  COMMAND "${WIXL}" -a x64 -D "Version=${VERSION}" -D "BinDir=${stage_name}" -o "${OUTPUT}" "${SOURCE}"
  WORKING_DIRECTORY "${stage_parent}" RESULT_VARIABLE status ERROR_VARIABLE errors)
check_step("wixl on ${SOURCE}")
# Each query is one argument: the property list holds semicolons.
execute_process(
  COMMAND "${MSIBUILD}" "${OUTPUT}"
          -i "${tables}/Signature.idt" -i "${tables}/DrLocator.idt" -i "${tables}/RegLocator.idt"
          -i "${tables}/AppSearch.idt"
          -q "UPDATE `Property` SET `Value` = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;SEALKEYFOUND;REALTIME;JSON_EVENTS' WHERE `Property` = 'SecureCustomProperties'"
          -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)"
          -q "INSERT INTO `InstallUISequence` (`Action`, `Sequence`) VALUES ('AppSearch', 50)"
          -q "UPDATE `InstallExecuteSequence` SET `Sequence` = 1401 WHERE `Action` = 'RemoveExistingProducts'"
  RESULT_VARIABLE status ERROR_VARIABLE errors)
check_step("msibuild on ${OUTPUT}")
