# Makes the page's index.html from its template: where and when the party
# is, from the JSON that the page-texts tool prints from the show's texts,
# and the address of the link preview's picture (URL, the folder the page
# is served from; relative when empty).
#   cmake -DNODE=node -DTOOL=page-texts.js -DTEMPLATE=index.html -DOUT=FILE [-DURL=...] -P index.cmake
execute_process(COMMAND ${NODE} ${TOOL} OUTPUT_VARIABLE json RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "page-texts failed")
endif()

# Text for HTML, in an element or an attribute.
function(html_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

foreach(field name place dates)
  string(JSON value GET "${json}" ${field})
  string(TOUPPER ${field} upper)
  html_text(PARTY_${upper} "${value}")
endforeach()
string(JSON count LENGTH "${json}" more)
set(PARTY_MORE "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON line GET "${json}" more ${i})
    html_text(line "${line}")
    string(APPEND PARTY_MORE "<span>${line}</span>")
  endforeach()
endif()
if(URL AND NOT URL MATCHES "/$")
  set(URL "${URL}/")
endif()
set(PREVIEW_URL "${URL}preview.png")
configure_file(${TEMPLATE} ${OUT} @ONLY)
