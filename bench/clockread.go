// The private clock's benchmark program in Go (bench/privateclock.sh builds it with
// CGO_ENABLED=0): N calls of time.Now; prints ns_per_read=.
package main

import (
	"fmt"
	"os"
	"strconv"
	"time"
)

func main() {
	n, _ := strconv.Atoi(os.Args[1])
	var sum int64
	start := time.Now()
	var now time.Time
	for i := 0; i < n; i++ {
		now = time.Now()
		sum += int64(now.Nanosecond())
	}
	elapsed := time.Since(start)
	fmt.Printf("ns_per_read=%.2f\nseconds=%d\nsum=%d\n", float64(elapsed.Nanoseconds())/float64(n), now.Unix(), sum&1)
}
