// A component the reactor demonstration mounts through a <reactor> element.
export class Greeting extends Element {
  render(props) { return <p class="greeting">{"hello " + props.who + " x" + props.times}</p>; }
}
globalThis.Greeting = Greeting;
