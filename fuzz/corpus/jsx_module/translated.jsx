export const t = <b title="keep">  hello &amp; &#x41; &#1114112; &bogus; <i>{1}</i>  </b>;
export const u = <my-widget.part x=1>text</my-widget.part>;
