# Reading and writing a large list of item overviews, against nlohmann-json.
find_package(nlohmann_json 3 REQUIRED)
zq_benchmark(NAME json_benchmark SOURCES json_benchmark.cc LIBS json nlohmann_json::nlohmann_json)
