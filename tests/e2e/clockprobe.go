// A probe of the private clock in Go, built by privateclock.sh twice: the default build (which
// links the C library for os/user, as most Go programs that look up users or hosts do) and
// CGO_ENABLED=0 (a static binary that makes every system call itself). It prints
// "WAY SECONDS" for time.Now in the main goroutine and in another one.
package main

import (
	"fmt"
	_ "os/user"
	"time"
)

func main() {
	fmt.Println("go", time.Now().Unix())
	done := make(chan int64)
	go func() { done <- time.Now().Unix() }()
	fmt.Println("goroutine", <-done)
}
