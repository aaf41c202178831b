# NEWS.md is the one list of releases. Read here, it gives the packages'
# Debian changelog and the AppStream releases, and its newest entry must be
# the project's version, so that no release goes out without its news.
#
# An entry is a heading "## VERSION (YYYY-MM-DD)" followed by lines of text;
# "- " starts an item, and an item's later lines are indented.
#
#   rotavue_read_news(<file>)
# sets ROTAVUE_DEBIAN_CHANGELOG (the text of debian/changelog, the maintainer
# left as @ROTAVUE_PACKAGE_MAINTAINER@ for file(CONFIGURE)) and
# ROTAVUE_APPSTREAM_RELEASES (the <release/> elements) in the caller's scope.

# The day of the week of a date, as Debian's changelog spells it.
function(rotavue_weekday year month day out)
    set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
    if(month LESS 3)
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR index "${month} - 1")
    list(GET offsets ${index} offset)
    math(EXPR weekday "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
    set(names Sun Mon Tue Wed Thu Fri Sat)
    list(GET names ${weekday} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

function(rotavue_read_news file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    # CMake lists split at ';', which the text has: kept aside meanwhile.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

    set(changelog "")
    set(releases "")
    set(version "")
    set(newest "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^## ([0-9.]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
            if(version)
                string(APPEND changelog "${trailer}")
            endif()
            set(version ${CMAKE_MATCH_1})
            set(year ${CMAKE_MATCH_2})
            set(month ${CMAKE_MATCH_3})
            set(day ${CMAKE_MATCH_4})
            if(NOT newest)
                set(newest ${version})
            endif()
            # Leading zeros would make math() read octal.
            string(REGEX REPLACE "^0" "" monthNumber ${month})
            string(REGEX REPLACE "^0" "" dayNumber ${day})
            rotavue_weekday(${year} ${monthNumber} ${dayNumber} weekday)
            math(EXPR monthIndex "${monthNumber} - 1")
            list(GET months ${monthIndex} monthName)
            string(APPEND changelog "${CMAKE_PROJECT_NAME} (${version}) unstable; urgency=medium\n\n")
            set(trailer "\n -- @ROTAVUE_PACKAGE_MAINTAINER@  ${weekday}, ${day} ${monthName} ${year} 12:00:00 +0000\n\n")
            string(APPEND releases "    <release version=\"${version}\" date=\"${year}-${month}-${day}\"/>\n")
        elseif(version AND line MATCHES "^- (.*)$")
            string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
        elseif(version AND line MATCHES "^  +(.*)$")
            string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
        elseif(version AND NOT line STREQUAL "")
            string(APPEND changelog "  * ${line}\n")
        elseif(line MATCHES "^## ")
            message(FATAL_ERROR "${file}: \"${line}\" is no \"## VERSION (YYYY-MM-DD)\" heading")
        endif()
    endforeach()
    if(version)
        string(APPEND changelog "${trailer}")
    endif()
    if(NOT newest STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${file}: the newest entry is \"${newest}\", the project's version "
            "${PROJECT_VERSION}: add the news of ${PROJECT_VERSION} at the top")
    endif()
    string(REPLACE "<semicolon>" ";" changelog "${changelog}")
    string(STRIP "${changelog}" changelog)
    set(ROTAVUE_DEBIAN_CHANGELOG "${changelog}\n" PARENT_SCOPE)
    set(ROTAVUE_APPSTREAM_RELEASES "${releases}" PARENT_SCOPE)
endfunction()
