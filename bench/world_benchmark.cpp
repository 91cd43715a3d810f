// The world's queries with every airport of the navdata loaded: the nearest airport (the instrument's
// FindNearestAirport), the 200 NM lists, the magnetic variation, against a full scan of the airports.
//   build/default/bench/vemi_bench_world_benchmark [--benchmark_filter=...]
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

const World& RealWorld() {
    static const World world = LoadWorld(VEMI_NAVDATA);
    return world;
}

// Places over land and sea, dense (the US east, western Europe) and empty (mid-ocean, the poles).
std::vector<LatLon> Places() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> latitude(-70, 75), longitude(-180, 180);
    std::vector<LatLon> places = {{40.7, -74.0}, {41.9, -87.6}, {51.5, -0.1},
                                  {60.39, 5.32}, {0.0, -160.0}, {-80.0, 0.0}};
    while (places.size() < 64)
        places.push_back({latitude(random), longitude(random)});
    return places;
}

void NearestAirport(benchmark::State& state) {
    const World& world = RealWorld();
    const std::vector<LatLon> places = Places();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(world.NearestAirport(places[i++ % places.size()]));
}
BENCHMARK(NearestAirport);

void NearestAirportByFullScan(benchmark::State& state) {
    const World& world = RealWorld();
    const std::vector<LatLon> places = Places();
    size_t i = 0;
    for (auto _ : state) {
        const LatLon place = places[i++ % places.size()];
        double best = 1e9;
        for (const NavRecord& r : world.Records())
            if (r.kind == NavKind::Airport)
                best = std::min(best, SphericalDistanceNm(place, {r.latitudeDeg, r.longitudeDeg}));
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(NearestAirportByFullScan);

void AirportListNewYork(benchmark::State& state) {
    // The densest case: a few thousand airports within 200 NM of New York.
    for (auto _ : state)
        benchmark::DoNotOptimize(RealWorld().AirportsWithin({40.7, -74.0}, World::ListRadiusNm));
    state.counters["airports"] =
        double(RealWorld().AirportsWithin({40.7, -74.0}, World::ListRadiusNm).size());
}
BENCHMARK(AirportListNewYork);

void AirportList(benchmark::State& state) {
    const std::vector<LatLon> places = Places();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RealWorld().AirportsWithin(places[i++ % places.size()], World::ListRadiusNm));
}
BENCHMARK(AirportList);

void NavaidList(benchmark::State& state) {
    const std::vector<LatLon> places = Places();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(RealWorld().NavaidsWithin(places[i++ % places.size()], World::ListRadiusNm));
}
BENCHMARK(NavaidList);

void MagneticVariation(benchmark::State& state) {
    const std::vector<LatLon> places = Places();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(RealWorld().MagneticVariation(places[i++ % places.size()]));
}
BENCHMARK(MagneticVariation);

} // namespace

BENCHMARK_MAIN();
