# bivista_desktop_entry(<program> <Info.json> <comment>): the program's desktop entry, made at
# configure time from what the bundle declares, so a new URL scheme or shortcut item needs no edit
# here. Sets BIVISTA_DESKTOP_ENTRY (the file) and BIVISTA_BUNDLE_IDENTIFIER in the caller's scope.
#
#   <bundle identifier>.desktop   Name: the display name; Comment: <comment>; Exec: "<program> %u";
#                                 StartupWMClass: the bundle identifier, which the window takes
#                                 as its X11 class (ApplicationHost), so docks tie it to the entry;
#                                 MimeType: x-scheme-handler/<scheme> for each declared scheme;
#                                 one desktop action per shortcut item, "<program> --action TYPE"
#
# The entry lands in <build>/share/applications/, and CMake runs again when Info.json changes.
function(bivista_desktop_entry program info comment)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${info})
  file(READ ${info} json)
  string(JSON id GET "${json}" CFBundleIdentifier)
  string(JSON name ERROR_VARIABLE missing GET "${json}" CFBundleDisplayName)
  if(missing)
    string(JSON name GET "${json}" CFBundleName)
  endif()

  set(mime "")
  string(JSON url_types ERROR_VARIABLE missing GET "${json}" CFBundleURLTypes)
  if(NOT missing)
    string(JSON type_count LENGTH "${url_types}")
    math(EXPR last "${type_count} - 1")
    foreach(t RANGE ${last})
      string(JSON schemes GET "${url_types}" ${t} CFBundleURLSchemes)
      string(JSON scheme_count LENGTH "${schemes}")
      math(EXPR last_scheme "${scheme_count} - 1")
      foreach(s RANGE ${last_scheme})
        string(JSON scheme GET "${schemes}" ${s})
        string(TOLOWER "${scheme}" scheme)
        string(APPEND mime "x-scheme-handler/${scheme};")
      endforeach()
    endforeach()
  endif()

  set(action_ids "")
  set(actions "")
  string(JSON items ERROR_VARIABLE missing GET "${json}" UIApplicationShortcutItems)
  if(NOT missing)
    string(JSON item_count LENGTH "${items}")
    math(EXPR last "${item_count} - 1")
    foreach(i RANGE ${last})
      string(JSON type GET "${items}" ${i} UIApplicationShortcutItemType)
      string(JSON title GET "${items}" ${i} UIApplicationShortcutItemTitle)
      if(NOT type MATCHES "^[A-Za-z0-9-]+$")
        message(FATAL_ERROR "${info}: the shortcut item type \"${type}\" cannot name a desktop action (letters, digits and \"-\" only)")
      endif()
      string(APPEND action_ids "${type};")
      string(APPEND actions "\n[Desktop Action ${type}]\nName=${title}\nExec=${program} --action ${type}\n")
    endforeach()
  endif()

  set(entry "[Desktop Entry]\nType=Application\nVersion=1.4\nName=${name}\nComment=${comment}\n")
  string(APPEND entry "Exec=${program} %u\nIcon=${id}\nTerminal=false\nStartupNotify=true\nStartupWMClass=${id}\n")
  string(APPEND entry "Categories=AudioVideo;Video;Recorder;\n")
  if(mime)
    string(APPEND entry "MimeType=${mime}\n")
  endif()
  if(action_ids)
    string(APPEND entry "Actions=${action_ids}\n")
  endif()
  string(APPEND entry "${actions}")
  set(out ${CMAKE_BINARY_DIR}/share/applications/${id}.desktop)
  file(CONFIGURE OUTPUT ${out} CONTENT "${entry}" @ONLY)
  set(BIVISTA_DESKTOP_ENTRY ${out} PARENT_SCOPE)
  set(BIVISTA_BUNDLE_IDENTIFIER ${id} PARENT_SCOPE)
endfunction()
