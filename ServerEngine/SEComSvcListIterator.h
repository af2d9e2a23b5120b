#pragma once
// A visitor of a service list: asked Stop before every entry, then handed the
// service and its value. Changes to the value are kept only in write walks.
template <class S, class V>
class SEComSvcListIterator {
 public:
  virtual ~SEComSvcListIterator() = default;
  virtual void Execute(S* service, V& value) = 0;
  virtual bool Stop() = 0;
};
