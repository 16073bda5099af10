# Timer service against a bare asio steady_timer per timer: arm/cancel cost and firing lateness.
qnd_bench(timer_bench ${CMAKE_CURRENT_LIST_DIR}/timer_bench.cpp)
