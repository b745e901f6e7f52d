# Writes OUT, a list of files for the page to fetch: one line a file, its
# name and its size in bytes. The page counts its progress in these sizes,
# since a server that sends a file compressed tells only the compressed one.
#   cmake -DDIR=FOLDER "-DFILES=NAME NAME ..." -DOUT=FILE -P list.cmake
separate_arguments(names UNIX_COMMAND "${FILES}")
set(text "")
foreach(name ${names})
  file(SIZE ${DIR}/${name} size)
  string(APPEND text "${name} ${size}\n")
endforeach()
file(WRITE ${OUT} "${text}")
