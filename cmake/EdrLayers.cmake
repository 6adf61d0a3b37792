# The layers are the build's: a library sees the headers of the libraries it links and of
# its own folder, nothing else. The project root is on no library's include path; each
# library's folder is reached through a view of its own in the build tree, a folder that
# holds, under their usual paths ("plugin/policy/..."), links to the library's own sources.
# A library's view is a PUBLIC include directory, so what links it sees it, and an include
# of a folder that is not linked names a file that is not there.

set(EDR_HEADER_VIEWS ${CMAKE_BINARY_DIR}/header-views)
# Made anew at each configure: a link that an earlier configure made for a header that has
# left a view since would still let an include of it build.
file(REMOVE_RECURSE ${EDR_HEADER_VIEWS})

# edr_header_view(<target> <PUBLIC|PRIVATE|INTERFACE> <path>...): the target's view of the
# given folders or files, paths from the project root.
function(edr_header_view target scope)
  set(view ${EDR_HEADER_VIEWS}/${target}-${scope})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${view}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${view}/${path} SYMBOLIC)
  endforeach()
  # The build tree is no place for an installed package to look: only the build sees a view.
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${view}>)
endfunction()
