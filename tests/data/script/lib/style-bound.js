export class Counter extends Element {
  componentDidMount() { console.log("Counter mounted, count", this.children.length); }
  componentWillUnmount() { console.log("Counter unmounted"); }
}
